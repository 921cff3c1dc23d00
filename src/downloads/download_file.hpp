#pragma once
// The files of the download slots: the private download directory, the empty file a begin
// creates, the append of one decoded chunk. Any thread; errors are the OS texts.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tavlo {

// "TMPDIR" when set (even empty), else "/tmp", joined with `folder`.
[[nodiscard]] std::filesystem::path download_directory(std::string_view folder);

// Makes `dir` (and missing parents) a directory private to this user, then makes `name` in
// it a new empty file of mode 0600. An existing entry of that name is unlinked first, and the
// file is created exclusively without following links, so nothing planted in a shared
// temporary directory is written through. `name` must be a plain file name.
[[nodiscard]] std::expected<void, std::string> create_empty_download(const std::filesystem::path& dir,
                                                                     std::string_view name);

// Appends all of `bytes` to the existing file with one write (repeated only for a partial
// write); the file is never created.
[[nodiscard]] std::expected<void, std::string> append_to_download(const std::filesystem::path& file,
                                                                  std::span<const unsigned char> bytes);

}  // namespace tavlo
