#include "app/entry.h"

int main(int argc, char** argv) { return orvane::entry(argc, argv); }
