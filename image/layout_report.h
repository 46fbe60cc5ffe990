// The printed summary of a built image: each region with its addresses and size.
#pragma once

#include "image/loader_layout.h"
#include "image/payload_stream.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

void print_layout(std::FILE *out, const std::string &image_path, uint32_t file_size, const LoaderLayout &layout,
                  const std::optional<payload_stream::Header> &header);
