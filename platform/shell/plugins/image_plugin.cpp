// The image plugin: images as resources of the calling web view, made from RGBA pixels or
// decoded from PNG, JPEG, GIF or BMP data through gdk-pixbuf, and read back.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <span>

#include "platform/glib/gerror.hpp"
#include "platform/glib/gobject_ref.hpp"
#include "platform/os/os_error.hpp"
#include "platform/os/unique_fd.hpp"
#include "platform/shell/plugins/builtin_plugins.hpp"
#include "platform/shell/plugins/resources.hpp"
#include "platform/text/quoted_literal.hpp"

namespace platform::shell {

namespace {

// The formats taken, by their leading bytes; each one's decoder reports the size before it
// allocates, so the bound is checked first. (Vector and text formats are left out.)
struct ImageFormat {
    std::string_view magic;
    const char* loader;  // gdk-pixbuf's name of the format
};
constexpr ImageFormat kFormats[] = {
    {"\x89PNG\r\n\x1a\n", "png"},
    {"\xff\xd8\xff", "jpeg"},
    {"GIF87a", "gif"},
    {"GIF89a", "gif"},
    {"BM", "bmp"},
};

const ImageFormat* format_of(std::span<const std::uint8_t> data) {
    const std::string_view head(reinterpret_cast<const char*>(data.data()), data.size());
    for (const auto& format : kFormats) {
        if (head.starts_with(format.magic)) return &format;
    }
    return nullptr;
}

// What the decoder reports while it runs: the size, before it allocates (checked against the
// bounds), and the rows it has filled. Some decoders (PNG, BMP) close without an error on
// data that ends early and leave the missing rows blank, so the rows are counted.
struct Progress {
    const ResourceTable* table;
    std::string refusal;
    std::vector<bool> rows;
    std::size_t rows_done = 0;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* progress = static_cast<Progress*>(data);
    auto bytes = RgbaImage::pixel_bytes(static_cast<std::uint64_t>(std::max(width, 0)),
                                        static_cast<std::uint64_t>(std::max(height, 0)));
    Result room = bytes ? progress->table->room_for(*bytes) : Result(std::unexpected(bytes.error()));
    if (room) {
        progress->rows.assign(static_cast<std::size_t>(height), false);
        return;
    }
    progress->refusal = room.error();
    // A size of zero makes the decoder stop before it allocates the pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
    auto* progress = static_cast<Progress*>(data);
    const auto first = static_cast<std::size_t>(std::max(y, 0));
    const auto end = std::min(progress->rows.size(), static_cast<std::size_t>(std::max(y, 0)) +
                                                         static_cast<std::size_t>(std::max(height, 0)));
    for (std::size_t row = first; row < end; ++row) {
        if (!progress->rows[row]) {
            progress->rows[row] = true;
            ++progress->rows_done;
        }
    }
}

// The pixbuf's pixels as RGBA rows without padding.
std::expected<std::shared_ptr<RgbaImage>, std::string> to_rgba(GdkPixbuf* decoded) {
    glib::GObjectRef<GdkPixbuf> pixbuf = gdk_pixbuf_get_has_alpha(decoded)
                                             ? glib::ref(decoded)
                                             : glib::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) {
        return std::unexpected(std::string("image data cannot be read: unusual pixel layout"));
    }
    const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf.get()));
    const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf.get()));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    auto bytes = RgbaImage::pixel_bytes(width, height);
    if (!bytes) return std::unexpected(bytes.error());
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    std::vector<std::uint8_t> rgba(*bytes);
    for (std::size_t row = 0; row < height; ++row) {
        std::copy_n(pixels + row * stride, width * 4, rgba.begin() + static_cast<std::ptrdiff_t>(row * width * 4));
    }
    return RgbaImage::make(width, height, std::move(rgba));
}

std::expected<std::shared_ptr<RgbaImage>, std::string> decode(std::span<const std::uint8_t> data,
                                                              const ResourceTable& table) {
    if (data.size() > kMaxEncodedImageBytes) {
        return std::unexpected("image data of " + std::to_string(data.size()) + " bytes is too large: at most " +
                               std::to_string(kMaxEncodedImageBytes));
    }
    const ImageFormat* format = format_of(data);
    if (!format) return std::unexpected(std::string("image data is not PNG, JPEG, GIF or BMP"));
    glib::GErrorSlot made;
    auto loader = glib::adopt(gdk_pixbuf_loader_new_with_type(format->loader, made.out()));
    if (!loader) return std::unexpected("image data cannot be read: " + made.text("no decoder"));
    Progress progress{&table, {}, {}, 0};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &progress);
    g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &progress);
    glib::GErrorSlot write_error;
    const bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), write_error.out()) != FALSE;
    // Closed in every case; its error matters only when the data was all taken.
    glib::GErrorSlot close_error;
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? close_error.out() : nullptr) != FALSE;
    if (!progress.refusal.empty()) return std::unexpected(progress.refusal);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !pixbuf) {
        const auto& error = written ? close_error : write_error;
        return std::unexpected("image data cannot be read: " + error.text("the decoder made no image"));
    }
    if (progress.rows_done < progress.rows.size()) {
        return std::unexpected(std::string("image data cannot be read: it ends before the image does"));
    }
    return to_rgba(pixbuf);
}

// A regular file of at most kMaxEncodedImageBytes, read whole. Opened without blocking, so
// a pipe's name cannot hold the main loop.
std::expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path) {
    const std::string named = "image file " + text::quoted_literal(path);
    if (!path.starts_with('/')) return std::unexpected(named + ": the path must be absolute");
    os::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return std::unexpected(named + ": " + os::last_os_error_text());
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(named + ": " + os::last_os_error_text());
    if (!S_ISREG(info.st_mode)) return std::unexpected(named + ": not a regular file");
    const auto too_large = [&](std::uint64_t size) {
        return std::unexpected(named + " is too large: " + std::to_string(size) + " bytes, at most " +
                               std::to_string(kMaxEncodedImageBytes));
    };
    if (static_cast<std::uint64_t>(info.st_size) > kMaxEncodedImageBytes) return too_large(info.st_size);
    // Room for one byte more than the file holds shows a file that grew meanwhile; it may
    // grow up to the bound.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t size = 0;
    while (true) {
        if (size == data.size()) {
            if (size > kMaxEncodedImageBytes) return too_large(size);
            data.resize(std::min(2 * size, kMaxEncodedImageBytes + 1));
        }
        const ssize_t n = ::read(file.get(), data.data() + size, data.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(named + ": " + os::last_os_error_text());
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    data.resize(size);
    return data;
}

std::string created(ResourceId id, const RgbaImage& image) {
    return nlohmann::json{{"rid", id}, {"width", image.width()}, {"height", image.height()}}.dump();
}

Answer add_image(Request& request, std::expected<std::shared_ptr<RgbaImage>, std::string> image) {
    if (!image) return refused(request, image.error());
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    auto id = (*table)->add(*image);
    if (!id) return refused(request, id.error());
    return created(*id, **image);
}

Answer new_image(Request& request) {
    ArgReader args(request.name, request.body);
    auto rgba = args.required_bytes("rgba");
    if (!rgba) return std::unexpected(rgba.error());
    auto width = args.required_count("width");
    if (!width) return std::unexpected(width.error());
    auto height = args.required_count("height");
    if (!height) return std::unexpected(height.error());
    return add_image(request, RgbaImage::make(*width, *height, std::move(*rgba)));
}

// The encoded data decoded into an image of the calling web view.
Answer add_decoded(Request& request, std::span<const std::uint8_t> data) {
    auto table = resources_of(request.webview);
    if (!table) return std::unexpected(table.error());
    return add_image(request, decode(data, **table));
}

// The encoded data: the call's raw bytes, or the sequence "bytes".
Answer from_bytes(Request& request) {
    if (request.body.is_bytes()) {
        const std::string_view data = request.body.data();
        return add_decoded(request, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    }
    ArgReader args(request.name, request.body);
    auto bytes = args.required_bytes("bytes");
    if (!bytes) return std::unexpected(bytes.error());
    return add_decoded(request, *bytes);
}

Answer from_path(Request& request) {
    ArgReader args(request.name, request.body);
    auto path = args.required_text("path");
    if (!path) return std::unexpected(path.error());
    auto data = read_image_file(*path);
    if (!data) return refused(request, data.error());
    return add_decoded(request, *data);
}

Answer rgba(Request& request) {
    ArgReader args(request.name, request.body);
    auto image = resource_arg<RgbaImage>(request, args, "rid");
    if (!image) return std::unexpected(image.error());
    std::string out;
    out.reserve((*image)->rgba().size() * 4 + 2);
    out += '[';
    for (const std::uint8_t b : (*image)->rgba()) {
        out += std::to_string(b);
        out += ',';
    }
    if (out.size() > 1) out.pop_back();
    out += ']';
    return out;
}

Answer size(Request& request) {
    ArgReader args(request.name, request.body);
    auto image = resource_arg<RgbaImage>(request, args, "rid");
    if (!image) return std::unexpected(image.error());
    return nlohmann::json{{"width", (*image)->width()}, {"height", (*image)->height()}}.dump();
}

// Sorted by name.
constexpr PluginCommand kCommands[] = {
    {"from_bytes", answered<from_bytes>},
    {"from_path", answered<from_path>},
    {"new", answered<new_image>},
    {"rgba", answered<rgba>},
    {"size", answered<size>},
};

}  // namespace

const Plugin kImagePlugin{"image", kCommands};

}  // namespace platform::shell
