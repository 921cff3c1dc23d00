// The channel's message format on any bytes. A message that reads is what the writer makes of
// its parts (nothing clamped, no byte more or less; the reader's padding may hold anything, as
// nothing reads it), and parts written read back as themselves, nuls included.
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
        std::string padded_as_written(bytes);
        padded_as_written.replace(view->args.size(), channel::kArgsPadding, channel::kArgsPadding, '\0');
        const std::string again = channel::invoke_message(view->args, view->command, view->address, view->flags);
        fuzz::expect(again == padded_as_written, "an invoke message that reads is the writer's", bytes, again);
    }
    if (const auto event = channel::read_event(exact.get(), bytes.size())) {
        const std::string again = channel::event_message(event->event, event->payload);
        fuzz::expect(again == bytes, "an event message that reads is the writer's", bytes, again);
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
    const std::string_view address = rest.substr(second + 1);  // may hold nuls of its own
    const std::string message = channel::invoke_message(args, command, address, flags);
    const auto view = channel::read_invoke(message.data(), message.size());
    fuzz::expect(view.has_value(), "a written invoke message reads", message);
    fuzz::expect(view->args == args && view->command == command && view->address == address && view->flags == flags,
                 "a written invoke message reads as its parts", message);
    const std::string event = channel::event_message(command, address);
    const auto read = channel::read_event(event.data(), event.size());
    fuzz::expect(read && read->event == command && read->payload == address,
                 "a written event message reads as its texts", event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    check_read(bytes);
    check_written(bytes);
    return 0;
}
