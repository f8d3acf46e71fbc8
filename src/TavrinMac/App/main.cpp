// main.cpp - the tavrin executable.
#include "TavrinMac/App/TavrinApplication.h"

int main(int argc, char** argv) { return TavrinMac::TavrinApplication::run(argc, argv); }
