/* Copyright 2026 The Wrenfold Authors */

/* Marks what libwrenfold.so exports. The library is built with hidden
 * visibility, so everything without this mark stays inside it. This header
 * is part of the public set and compiles as C and as C++. */

#ifndef WRENFOLD_CLIENT_WRENFOLD_EXPORT_H_
#define WRENFOLD_CLIENT_WRENFOLD_EXPORT_H_

#define WRENFOLD_EXPORT __attribute__((visibility("default")))

#endif /* WRENFOLD_CLIENT_WRENFOLD_EXPORT_H_ */
