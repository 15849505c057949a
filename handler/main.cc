// Copyright 2026 The Wrenfold Authors

#include "handler/handler_main.h"

int main(int argc, char* argv[]) {
  return wrenfold::HandlerMain(argc, argv, nullptr);
}
