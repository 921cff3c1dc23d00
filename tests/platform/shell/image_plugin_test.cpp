// The image and resources plugins with a real web view: images made from pixels, files and
// bytes read back, the refusals, the memory bound, and the tables' ends (a new document, the
// web view's destruction).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "platform/shell/plugins/resources.hpp"
#include "tests/support/shell_harness.hpp"

namespace shell_test {
namespace {

using nlohmann::json;
using platform::shell::Result;
using platform::shell::WindowOptions;

// The script and the expected error texts both build their paths from this folder, so they agree
// wherever the data lies.
const std::string kImages = std::string(TAVLO_TEST_DATA_DIR) + "/images";

// Used as the setup step of the first test and inside that of the second. A failed build passes
// its error text on, and on success the window handle is dropped here.
Result open_main_window(App app) {
    WindowOptions options;
    options.label = "main";
    auto window = app.build_window(std::move(options));
    if (!window) return std::unexpected(window.error());
    return {};
}

json file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterators copy every byte, whereas formatted reading would skip whitespace
    // bytes. A file that cannot be opened gives an empty array.
    const std::string data{std::istreambuf_iterator<char>(in), {}};
    json out = json::array();
    // Read as unsigned so that high bytes stay in 0 to 255: the first byte of a PNG becomes 137,
    // not a negative number.
    for (const unsigned char c : data) out.push_back(c);
    return out;
}

// A folder of awkward paths: a pipe, a sparse file over the input bound, a directory.
std::string awkward_folder() {
    // The process id is part of the path, so the call that fills the page and the one that builds
    // the expected texts must run in the same process to name the same folder. Calling it again is
    // harmless: existing entries stay and the large file is set to the same length.
    const std::string dir = testing::TempDir() + "image-plugin-" + std::to_string(::getpid());
    // This also creates the parent folder, so it has to come before the pipe and the large file.
    // The directory carries an image suffix, so its refusal must come from what it is and not from
    // its name.
    std::filesystem::create_directories(dir + "/folder.png");
    ::mkfifo((dir + "/pipe.png").c_str(), 0600);
    // Extended without writing data to (16 << 20) + 1 = 16777217 bytes, one more than the 16777216
    // quoted in the expected refusal.
    const int fd = ::open((dir + "/big.png").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)::ftruncate(fd, (16 << 20) + 1);
        ::close(fd);
    }
    return dir;
}

// These are the six commands the script invokes, so the refusals it collects come from the
// plugins' own checks and not from a missing grant.
const std::vector<std::string> kGranted = {"plugin:image|new",  "plugin:image|from_bytes", "plugin:image|from_path",
                                           "plugin:image|rgba", "plugin:image|size",       "plugin:resources|close"};

// The first document makes, reads back and refuses images, then goes on to a second one
// whose table starts empty, where the memory bound is reached and left.
constexpr const char* kImageScript = R"js(
const img = (cmd, args) => invoke('plugin:image|' + cmd, args);
const close = (rid) => invoke('plugin:resources|close', { rid });
const pixels = [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 250, 251, 252, 253, 16, 32, 64, 255];
if (location.search !== '?second') {
  check('new', (async () => {
    const made = await img('new', { rgba: pixels, width: 3, height: 2 });
    return [typeof made.rid, made.width, made.height, await img('rgba', { rid: made.rid }),
            await img('size', { rid: made.rid })];
  })());
  check('png_file', img('from_path', { path: DIR + '/rgba_3x2.png' }).then((made) => img('rgba', { rid: made.rid })));
  check('rgb_file', img('from_path', { path: DIR + '/rgb_2x1.png' }).then((made) => img('rgba', { rid: made.rid })));
  check('raw_bytes', img('from_bytes', new Uint8Array(PNG)).then((made) => img('rgba', { rid: made.rid })));
  check('json_bytes', img('from_bytes', { bytes: PNG }).then((made) => [made.width, made.height]));
  check('closed', (async () => {
    const made = await img('new', { rgba: [1, 2, 3, 4], width: 1, height: 1 });
    const closed = await close(made.rid);
    const texts = [];
    for (const call of [() => img('size', { rid: made.rid }), () => img('rgba', { rid: made.rid }), () => close(made.rid)]) {
      texts.push(await call().then(() => 'answered', (e) => e.replace(String(made.rid), 'N')));
    }
    return [closed, texts];
  })());
  const refusals = {
    short_pixels: ['new', { rgba: pixels.slice(1), width: 3, height: 2 }],
    zero_width: ['new', { rgba: [], width: 0, height: 2 }],
    huge_size: ['new', { rgba: [], width: 100000, height: 100000 }],
    pixels_as_text: ['new', { rgba: 'AAAA', width: 1, height: 1 }],
    pixels_as_typed_array: ['new', { rgba: new Uint8Array(4), width: 1, height: 1 }],
    pixel_over_255: ['new', { rgba: [0, 0, 256, 0], width: 1, height: 1 }],
    no_width: ['new', { rgba: [1, 2, 3, 4], height: 1 }],
    raw_bytes_for_new: ['new', new Uint8Array(4)],
    not_an_image: ['from_bytes', new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"/>')],
    empty_bytes: ['from_bytes', { bytes: [] }],
    no_bytes: ['from_bytes', {}],
    huge_header: ['from_bytes', { bytes: HUGE }],
    relative_path: ['from_path', { path: 'images/rgba_3x2.png' }],
    missing_file: ['from_path', { path: DIR + '/nothing.png' }],
    directory: ['from_path', { path: AWKWARD + '/folder.png' }],
    pipe: ['from_path', { path: AWKWARD + '/pipe.png' }],
    big_file: ['from_path', { path: AWKWARD + '/big.png' }],
    unknown_id: ['size', { rid: 987654 }],
    id_as_text: ['rgba', { rid: '1' }],
    no_id: ['size', {}],
  };
  for (const [name, [cmd, args]] of Object.entries(refusals)) check(name, img(cmd, args));
  // Cut inside the header (the decoder's own error) and inside the pixel rows.
  check('cut_header', img('from_bytes', { bytes: PNG.slice(0, 40) }).catch((e) => e.split(': ').slice(0, 2).join(': ')));
  check('cut_rows', img('from_bytes', { bytes: PNG.slice(0, 60) }));
  check('close_no_id', close(undefined));
  // The outcomes and one id are kept across the document change in the session's storage.
  Promise.all(pending).then(() => img('new', { rgba: [9, 9, 9, 9], width: 1, height: 1 })).then((made) => {
    sessionStorage.setItem('rid', String(made.rid));
    sessionStorage.setItem('outcomes', JSON.stringify(outcomes));
    location.search = '?second';
  });
} else {
  Object.assign(outcomes, JSON.parse(sessionStorage.getItem('outcomes')));
  check('old_document_id', img('size', { rid: Number(sessionStorage.getItem('rid')) }).catch((e) => e.replace(sessionStorage.getItem('rid'), 'N')));
  check('memory_bound', (async () => {
    const path = { path: DIR + '/blank_2048x2048.png' };
    const made = [];
    for (let i = 0; i < 4; ++i) made.push(await img('from_path', path));
    const refused = await img('from_path', path).then(() => 'answered', (e) => e);
    const refusedNew = await img('new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }).then(() => 'answered', (e) => e.split(' (')[0]);
    await close(made[0].rid);
    const again = await img('from_path', path);
    return [made.map((m) => [m.width, m.height]), refused, refusedNew, [again.width, again.height]];
  })());
  finish();
}
)js";

// Turns the script template into a page by putting JSON text in place of four capital words. JSON
// strings and arrays are also JavaScript literals, so quotes in paths are escaped and the PNG
// bytes become an array that the script can slice or wrap in a Uint8Array.
std::string image_page() {
    std::string script = kImageScript;
    const std::pair<std::string, std::string> values[] = {
        {"AWKWARD", json(awkward_folder()).dump()},
        {"DIR", json(kImages).dump()},
        {"PNG", file_bytes(kImages + "/rgba_3x2.png").dump()},
        {"HUGE", file_bytes(kImages + "/huge_header.png").dump()},
    };
    // Words are matched as plain text anywhere in the script, so new script code must not contain
    // them for another purpose. Later words are also searched for in values already inserted.
    for (const auto& [name, value] : values) {
        // The search goes on behind the inserted value. Starting again at the same place would
        // loop forever if a value contained its own word.
        for (auto at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size())) {
            script.replace(at, name.size(), value);
        }
    }
    return page(script);
}

// A report entry has a single key: ok with the value a call resolved to, or err with its rejection
// text. Where the script catches a rejection itself, the text arrives under ok, as for cut_header
// and old_document_id.
json ok(json value) { return {{"ok", std::move(value)}}; }
json err(const std::string& text) { return {{"err", text}}; }

// One page load leads to a second, and only the second finishes the report, after merging in the
// outcomes of the first. The comparison therefore covers both documents at once.
TEST(ImagePlugin, images_are_made_read_back_refused_and_bounded_per_web_view) {
    Scenario s;
    s.pages = {{"/index.html", image_page()}};
    s.granted = kGranted;
    s.setup = open_main_window;
    s.check_report = [](const json& report) {
        // The same 24 values as in the script: 3 x 2 pixels of four bytes. Pixels with alpha 0 or
        // 4 keep their colour bytes, so a conversion that multiplied colour by alpha would show up
        // here.
        const json pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 250, 251, 252, 253, 16, 32, 64, 255};
        const std::string awkward = awkward_folder();
        const std::string args = "invalid args `";
        // One 2048x2048 image takes 2048 * 2048 * 4 = 16777216 bytes, so four fill the 67108864
        // exactly and the fifth is refused. The fourth fits only if the second document's table
        // starts empty: a single 4-byte image left from the first would already push it over.
        const std::string limit =
            "from_path: resource memory limit reached: a web view keeps at most 67108864 bytes of resources (67108864 "
            "in use, 16777216 asked); close some first";
        // In these nested lists, json makes an object only when each element is a pair starting
        // with a string. The size answer is thus an object, while the pairs of 2048 stay arrays. A
        // typed array inside JSON arguments is serialised as an object with index keys, hence
        // "map" in its refusal. The RGB file gains alpha 255 for each pixel, and N stands for
        // resource ids, which the script replaces because they are not fixed.
        const json wanted = {
            {"new", ok({"number", 3, 2, pixels, {{"width", 3}, {"height", 2}}})},
            {"png_file", ok(pixels)},
            {"rgb_file", ok({10, 20, 30, 255, 200, 100, 50, 255})},
            {"raw_bytes", ok(pixels)},
            {"json_bytes", ok({3, 2})},
            {"closed", ok({nullptr, {"resource `N` not found", "resource `N` not found", "resource `N` not found"}})},
            {"short_pixels", err("new: image data holds 23 bytes; 3x2 RGBA needs 24")},
            {"zero_width", err("new: image size 0x2: width and height must be at least 1")},
            {"huge_size", err("new: image 100000x100000 is too large: at most 33554432 bytes of RGBA pixels")},
            {"pixels_as_text", err(args + "rgba` for command `new`: invalid type: string \"AAAA\", expected a sequence")},
            {"pixels_as_typed_array", err(args + "rgba` for command `new`: invalid type: map, expected a sequence")},
            {"pixel_over_255", err(args + "rgba` for command `new`: invalid value: integer `256`, expected u8")},
            {"no_width", err(args + "width` for command `new`: command new missing required key width")},
            {"raw_bytes_for_new",
             err(args + "rgba` for command `new`: command new expected a value for key rgba but the IPC call used a "
                        "bytes payload")},
            {"not_an_image", err("from_bytes: image data is not PNG, JPEG, GIF or BMP")},
            {"empty_bytes", err("from_bytes: image data is not PNG, JPEG, GIF or BMP")},
            {"no_bytes", err(args + "bytes` for command `from_bytes`: command from_bytes missing required key bytes")},
            {"huge_header", err("from_bytes: image 20000x20000 is too large: at most 33554432 bytes of RGBA pixels")},
            {"relative_path", err("from_path: image file \"images/rgba_3x2.png\": the path must be absolute")},
            {"missing_file", err("from_path: image file " + json(kImages + "/nothing.png").dump() +
                                 ": No such file or directory (os error 2)")},
            {"directory", err("from_path: image file " + json(awkward + "/folder.png").dump() + ": not a regular file")},
            {"pipe", err("from_path: image file " + json(awkward + "/pipe.png").dump() + ": not a regular file")},
            {"big_file", err("from_path: image file " + json(awkward + "/big.png").dump() +
                             " is too large: 16777217 bytes, at most 16777216")},
            {"unknown_id", err("resource `987654` not found")},
            {"id_as_text", err(args + "rid` for command `rgba`: invalid type: string \"1\", expected u64")},
            {"no_id", err(args + "rid` for command `size`: command size missing required key rid")},
            {"cut_header", ok("from_bytes: image data cannot be read")},
            {"cut_rows", err("from_bytes: image data cannot be read: it ends before the image does")},
            {"close_no_id", err(args + "rid` for command `close`: command close missing required key rid")},
            {"old_document_id", ok("resource `N` not found")},
            {"memory_bound",
             ok({{{2048, 2048}, {2048, 2048}, {2048, 2048}, {2048, 2048}},
                 limit,
                 "new: resource memory limit reached: a web view keeps at most 67108864 bytes of resources",
                 {2048, 2048}})},
        };
        bool passed = true;
        // The comparison is not cut short, so later keys are still compared after a mismatch. A
        // key absent from the report reads as null, which matches no wanted entry.
        for (const auto& [key, value] : wanted.items()) passed &= expect_equal(key, report.value(key, json()), value);
        // Catches outcomes the script reported but the table above does not list.
        passed &= expect_equal("report size", report.size(), wanted.size());
        return passed;
    };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

// A web view's table, and the images only it holds, end with the web view.
TEST(ImagePlugin, a_web_views_images_end_with_it) {
    // Adds an image to the second window's table, closes that window and uses the program's exit
    // code to tell whether the image was freed.
    Scenario s;
    s.setup = [](App app) -> Result {
        // The main window keeps the program running once the second one is gone.
        if (auto main = open_main_window(app); !main) return main;
        WindowOptions options;
        options.label = "second";
        auto second = app.build_window(std::move(options));
        if (!second) return std::unexpected(second.error());
        auto table = platform::shell::resources_of(second->webview());
        auto image = platform::shell::RgbaImage::make(1, 1, {1, 2, 3, 4});
        // The tests run from left to right, so the table and the image are dereferenced only once
        // both are known to exist.
        if (!table || !image || !(*table)->add(*image)) return std::unexpected(std::string("no image"));
        // A weak pointer watches the image without keeping it alive. It has to be taken before the
        // reset below, which gives up this function's own share; any share left here would keep
        // the image alive and spoil the check.
        std::weak_ptr<platform::shell::RgbaImage> held = *image;
        image->reset();
        (void)second->on_event([held, app](platform::shell::WindowEvent event) {
            // Other events of the window are ignored; only its destruction schedules the check.
            if (event != platform::shell::WindowEvent::Destroyed) return;
            // The destroy handlers run in connection order; look once they all have.
            using Watch = std::pair<std::weak_ptr<platform::shell::RgbaImage>, App>;
            // An idle callback runs from the main loop after the current destroy handling has
            // returned. It carries its own heap copy of the weak pointer and the app, which the
            // last argument deletes when the source is removed.
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) {
                    auto* watch = static_cast<Watch*>(data);
                    // Exit code 0 means the image is gone and 1 that something still holds it; the
                    // expectation at the end accepts only 0.
                    watch->second.exit(watch->first.expired() ? 0 : 1);
                    return G_SOURCE_REMOVE;
                },
                new Watch(held, app), [](gpointer data) { delete static_cast<Watch*>(data); });
        });
        // Closing comes last, once the event handler is connected, so that the destruction cannot
        // be missed.
        return second->close();
    };
    EXPECT_EXIT(run(std::move(s)), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shell_test
