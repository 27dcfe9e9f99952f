// The encoder's target: a descriptor.
#pragma once

#include <vips/vips8>

// A libvips target writing to `fd`; `*error` keeps the errno of the first
// failed write, read or seek (0 while there is none).
vips::VTarget DescriptorTarget(int fd, int* error);
