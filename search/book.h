// The opening book, asked by think before it searches.
#pragma once

// Looks the root position up in the book; when it finds a move it prints the "bestmove"
// line itself and returns true.
bool probe_book();
