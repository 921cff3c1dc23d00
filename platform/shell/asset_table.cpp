// The asset table's lookups: Brotli-decompressed pages by path.
#include <brotli/decode.h>

#include "platform/shell/config.hpp"

namespace platform::shell {

namespace {

std::optional<std::string> decompress(std::span<const std::uint8_t> stored) {
    auto* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return std::nullopt;
    std::string out;
    std::size_t available_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = 0;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder, &size);
        out.append(reinterpret_cast<const char*>(chunk), size);
    }
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

std::string with_slash(std::string path) {
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return path;
}

}  // namespace

std::optional<std::string> AssetTable::find(const std::string& path) const {
    const auto it = pages.find(path);
    if (it == pages.end()) return std::nullopt;
    return decompress(it->second);
}

std::optional<std::string> AssetTable::resolve(std::string path) const {
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) path = "index.html";
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        std::string key = with_slash(candidate);
        if (pages.contains(key)) return key;
    }
    return std::nullopt;
}

std::optional<std::string> AssetTable::lookup(std::string path) const {
    const auto key = resolve(std::move(path));
    if (!key) return std::nullopt;
    return find(*key);
}

std::vector<std::string> AssetTable::csp_hashes(const std::string& path) const {
    std::vector<std::string> hashes = global_csp_hashes;
    if (const auto it = page_csp_hashes.find(path); it != page_csp_hashes.end()) {
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    }
    return hashes;
}

}  // namespace platform::shell
