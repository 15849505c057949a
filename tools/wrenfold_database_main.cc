// Copyright 2026 The Wrenfold Authors

#include "tools/database_tool.h"

int main(int argc, char* argv[]) {
  return wrenfold::DatabaseToolMain(argc, argv);
}
