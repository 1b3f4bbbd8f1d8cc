/*
 * Gives the subcommands one common signature: the arguments as a span of C strings, and the
 * Context through which they write and report. The result is the exit status. The arguments begin
 * after the subcommand's own words, since run_cat takes its first operand as the container and
 * run_blob_list takes its as the base path.
 */
#pragma once

// The subcommands, one file each; vok.cpp names them in its table.

#include <span>

#include "command_line.hpp"
#include "context.hpp"

namespace vok {

int run_list(std::span<const char* const> args, Context& context);
int run_check(std::span<const char* const> args, Context& context);
int run_cat(std::span<const char* const> args, Context& context);
int run_extract(std::span<const char* const> args, Context& context);
int run_diff(std::span<const char* const> args, Context& context);
int run_mount(std::span<const char* const> args, Context& context);
int run_pack(std::span<const char* const> args, Context& context);
int run_add(std::span<const char* const> args, Context& context);
int run_delete(std::span<const char* const> args, Context& context);
int run_rename(std::span<const char* const> args, Context& context);
int run_blob(std::span<const char* const> args, Context& context);
int run_blob_list(std::span<const char* const> args, Context& context);
int run_blob_check(std::span<const char* const> args, Context& context);
int run_blob_mount(std::span<const char* const> args, Context& context);
int run_blob_pack(std::span<const char* const> args, Context& context);

}  // namespace vok
