// Build-time generator: turns one file into a C++ source that defines its bytes as
//   extern const unsigned char SYMBOL[]; extern const std::size_t SYMBOL_size;
// in the given namespace, optionally Brotli-compressed first. The output is rewritten only
// when its text changes, so an unchanged input causes no rebuild.
//
// embed_file INPUT OUTPUT NAMESPACE SYMBOL [--brotli] [--subst NAME=VALUE]...
//   --subst: every "@NAME@" in the input becomes VALUE (before compression).
#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool brotli_compress(const std::string& input, std::string& out) {
    std::vector<std::uint8_t> buffer(BrotliEncoderMaxCompressedSize(input.size()) + 64);
    std::size_t size = buffer.size();
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, input.size(),
                              reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                              buffer.data()) == BROTLI_FALSE)
        return false;
    out.assign(reinterpret_cast<const char*>(buffer.data()), size);
    return true;
}

std::string source_text(std::string_view input_name, std::string_view ns, std::string_view symbol,
                        const std::string& bytes) {
    std::ostringstream out;
    out << "// Generated from " << input_name << " at build time; do not edit.\n"
        << "#include <cstddef>\n\n"
        << "namespace " << ns << " {\n\n"
        << "extern const unsigned char " << symbol << "[];\n"
        << "extern const std::size_t " << symbol << "_size;\n\n"
        << "alignas(16) const unsigned char " << symbol << "[] = {";
    // A trailing zero keeps the array non-empty and lets text be read as a C string.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]))
            << ',';
    }
    out << "\n    0};\n"
        << "const std::size_t " << symbol << "_size = " << bytes.size() << ";\n\n"
        << "}  // namespace " << ns << "\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: embed_file INPUT OUTPUT NAMESPACE SYMBOL [--brotli] [--subst NAME=VALUE]...\n";
        return 2;
    }
    const std::string input = argv[1], output = argv[2];
    bool compress = false;
    std::vector<std::pair<std::string, std::string>> substitutions;
    for (int i = 5; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--brotli") compress = true;
        else if (flag == "--subst" && i + 1 < argc && std::string_view(argv[i + 1]).find('=') != std::string_view::npos) {
            const std::string_view definition = argv[++i];
            const auto eq = definition.find('=');
            substitutions.emplace_back("@" + std::string(definition.substr(0, eq)) + "@",
                                       std::string(definition.substr(eq + 1)));
        } else {
            std::cerr << "embed_file: unknown flag " << flag << '\n';
            return 2;
        }
    }
    std::string bytes;
    if (!read_file(input, bytes)) {
        std::cerr << "embed_file: cannot read " << input << '\n';
        return 1;
    }
    for (const auto& [placeholder, value] : substitutions) {
        for (auto at = bytes.find(placeholder); at != std::string::npos; at = bytes.find(placeholder, at + value.size()))
            bytes.replace(at, placeholder.size(), value);
    }
    if (compress) {
        std::string packed;
        if (!brotli_compress(bytes, packed)) {
            std::cerr << "embed_file: compression failed for " << input << '\n';
            return 1;
        }
        bytes = std::move(packed);
    }
    const std::string text = source_text(std::filesystem::path(input).filename().string(), argv[3], argv[4], bytes);
    std::string old;
    if (read_file(output, old) && old == text) return 0;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "embed_file: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
