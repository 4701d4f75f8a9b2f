#pragma once

// Registers the station's compiled-in images, style sheets and translation. They live in a
// static library, whose resource objects the linker keeps only when something refers to them:
// the program and the tests call this once before they read any ":/" path.
void oskInitAppResources();
