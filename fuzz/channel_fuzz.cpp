// The channel's message format on any bytes. A message that reads is exactly what the writer
// makes of its parts (nothing clamped, no zero byte more or less), and parts written read
// back as themselves.
#include <memory>
#include <string>

#include "fuzz_check.hpp"
#include "platform/shell/extension/channel_format.hpp"

namespace channel = platform::shell::channel;

namespace {

void check_read(std::string_view bytes) {
    // An exact copy on the heap, so that reading past its end shows.
    const auto exact = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    if (const auto view = channel::read_invoke(exact.get(), bytes.size())) {
        fuzz::expect(view->args.data() == exact.get(), "the arguments come first");
        const std::string again = channel::invoke_message(view->args, view->command, view->address, view->flags);
        fuzz::expect(again == bytes, "an invoke message that reads is the writer's", bytes, again);
    }
    if (const auto pair = channel::read_text_pair(exact.get(), bytes.size())) {
        const std::string again = std::string(pair->first) + '\0' + std::string(pair->second) + '\0';
        fuzz::expect(again == bytes, "a text pair that reads is two texts each ended by a zero byte", bytes, again);
    }
}

// The input's first byte as flags, then args NUL command NUL address: written, then read.
void check_written(std::string_view bytes) {
    if (bytes.empty()) return;
    const auto flags = static_cast<std::uint8_t>(bytes.front());
    const std::string_view rest = bytes.substr(1);
    const auto first = rest.find('\0');
    if (first == std::string_view::npos) return;
    const auto second = rest.find('\0', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view args = rest.substr(0, first);
    const std::string_view command = rest.substr(first + 1, second - first - 1);
    const std::string_view address = rest.substr(second + 1);
    if (address.find('\0') != std::string_view::npos) return;  // a text of the format holds no zero byte
    const std::string message = channel::invoke_message(args, command, address, flags);
    const auto view = channel::read_invoke(message.data(), message.size());
    fuzz::expect(view.has_value(), "a written invoke message reads", message);
    fuzz::expect(view->args == args && view->command == command && view->address == address && view->flags == flags,
                 "a written invoke message reads as its parts", message);
    const std::string pair = std::string(command) + '\0' + std::string(address) + '\0';
    const auto read = channel::read_text_pair(pair.data(), pair.size());
    fuzz::expect(read && read->first == command && read->second == address, "a written text pair reads as its texts",
                 pair);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    check_read(bytes);
    check_written(bytes);
    return 0;
}
