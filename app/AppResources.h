#pragma once

// Brings the pictures compiled into the program's static library into the program: the
// linker takes only what is referenced. Safe to call more than once.
void RegisterAppResources();
