/// @file kepxfm.hpp
/// @brief The C++ interface: images that own themselves, checked arguments,
/// errors as exceptions, progress as a callable, lines as spans.
///
/// A thin layer over the plain C interface (kepxfm.h) and the family's
/// image store, file-format, conversion and kernel libraries; it adds no
/// pixel arithmetic of its own, so every result is the same to the last bit
/// as the C call it makes.  Needs C++20 (std::span); link the CMake target
/// `kepxfm::cxx`, which brings the libraries along.
///
/// @code
/// #include <kepxfm.hpp>
///
/// kepxfm::Image photo = kepxfm::load("photo.png");
/// kepxfm::Image turned = photo.rotate(12.5, kepxfm::Pivot::BottomLeft);
/// turned.save("turned.png");
/// @endcode
///
/// Failures are thrown as kepxfm::Error, which carries the library's code
/// and a sentence.  Exceptions rather than a result type: every operation
/// makes a new image, so calls chain (`load(...).scale(...).save(...)`); a
/// failure cannot be ignored by forgetting to look at a result; the C++20
/// standard library has no result type to agree on; and the Python binding
/// turns them into Python exceptions as they are.
///
/// Arguments are checked before the C call: a size beyond 65,535, a
/// fraction beyond 255 or an angle that is not a finite number is an
/// Error(ERR_BAD_PARAMETER), never cut to the low bits the C interface
/// reads.
#ifndef KEPXFM_HPP
#define KEPXFM_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kepcnv.h"
#include "kepffl.h"
#include "kepimg.h"
#include "kepkrn.h"
#include "kepxfm.h"

/// The C++ interface of kepxfm.
namespace kepxfm {

/// Pixel layouts of store images (image attribute 1).
enum class PixelType : int32_t {
    Bilevel = KEP_TYPE_BILEVEL,  ///< one bit a pixel, first pixel in the top bit, a set bit white
    Gray8 = KEP_TYPE_GRAY8,      ///< 8-bit gray
    Palette = KEP_TYPE_PALETTE,  ///< 8-bit index into a 256-entry palette
    Rgb = KEP_TYPE_RGB,          ///< red, green, blue bytes
    Gray12 = KEP_TYPE_GRAY12,    ///< 12-bit gray in 16-bit units
    Float = KEP_TYPE_FLOAT,      ///< 32-bit float
    Gray16 = KEP_TYPE_GRAY16,    ///< 16-bit gray
    Quad = KEP_TYPE_QUAD         ///< four bytes a pixel, moved as they are
};

/// The whole-image orientations of Image::orient.
enum class Orientation : int32_t {
    Mirror = KEP_ORIENT_MIRROR,         ///< left to right
    Flip = KEP_ORIENT_FLIP,             ///< top to bottom
    Transpose = KEP_ORIENT_TRANSPOSE,   ///< about the main diagonal
    TurnLeft = KEP_ORIENT_TURN_LEFT,    ///< quarter turn counter-clockwise
    TurnRight = KEP_ORIENT_TURN_RIGHT,  ///< quarter turn clockwise
    HalfTurn = KEP_ORIENT_HALF_TURN     ///< half turn
};

/// How Image::scale resamples.
enum class Method : int32_t {
    Nearest = 0,  ///< nearest neighbour
    Smooth = 1    ///< interpolating when the height grows, area-averaging otherwise
};

/// The nine pivots of Image::rotate.
enum class Pivot : int32_t {
    TopLeft = 1,     ///< the top-left corner
    Top = 2,         ///< the middle of the top edge
    TopRight = 3,    ///< the top-right corner
    Left = 4,        ///< the middle of the left edge
    Centre = 5,      ///< the centre
    Right = 6,       ///< the middle of the right edge
    BottomLeft = 7,  ///< the bottom-left corner
    Bottom = 8,      ///< the middle of the bottom edge
    BottomRight = 9  ///< the bottom-right corner
};

/// A pixel position.
struct Point {
    int32_t x = 0;  ///< column
    int32_t y = 0;  ///< line
    /// Equal when both coordinates are.
    friend bool operator==(const Point &, const Point &) = default;
};

/// The code the library returns for a failing status of the file-format
/// library (FFL_ERR_OPEN gives -499).
constexpr int32_t file_code(int32_t status) { return int32_t{ERR_FILE_STATUS_BASE} + status; }

/// The sentence that says what a negative code of the library, the image
/// store or the file-format library (its status - 500) means; "done" for 0
/// or above.
inline std::string_view describe(int32_t code) {
    struct Row {
        int32_t code;
        const char *sentence;
    };
    static constexpr Row kRows[] = {
        {ERR_UNSUPPORTED, "this colour class, pixel type or format variant is not supported"},
        {ERR_BAD_PARAMETER, "an argument is outside its range for this image"},
        {ERR_BAD_IMAGE, "not a valid image"},
        {ERR_NO_MAPPING, "the corner mapping cannot be solved"},
        {ERR_CANNOT_ROTATE, "the image cannot be rotated (one pixel wide or high, or too large)"},
        {ERR_NO_ACCESS, "the image store gave no access to the image"},
        {ERR_NO_MEMORY, "out of memory"},
        {ERR_CANCELLED, "cancelled"},
        {file_code(FFL_ERR_OPEN), "the file cannot be opened or created"},
        {file_code(FFL_ERR_FORMAT), "no format module of that name"},
        {file_code(FFL_NOT_HELD), "the file lacks an attribute the image needs"},
        {file_code(FFL_NOT_SUPPORTED), "the format has no place for an attribute the image needs"},
        {file_code(FFL_ERR_ARGUMENT), "the file-format library refused an argument"},
        {file_code(FFL_END), "the file ended early"},
        {file_code(FFL_ERR_DAMAGED), "the file is damaged, truncated or not in this format"},
        {file_code(FFL_ERR_UNSUPPORTED), "the file uses a variant of its format that is not supported"},
        {file_code(FFL_ERR_WRITE), "writing the file failed (is the disk full?)"},
        {file_code(FFL_ERR_MEMORY), "the file-format library ran out of memory"},
        {file_code(FFL_ERR_TOO_LARGE),
         "the image is wider or higher than 65,535 pixels, or has more pixels than the bound set"},
        {file_code(FFL_ERR_STATE), "the file-format library was called out of order"},
        {IMG_ERR_BAD_ARGUMENT, "the image store refused the image's size or type"},
        {IMG_ERR_NO_MEMORY, "the image store has no memory for the image"},
        {IMG_ERR_TOO_MANY, "the image store holds too many images"},
        {IMG_ERR_BAD_HANDLE, "the image store does not know the image"},
    };
    if (code >= 0) return "done";
    for (const Row &row : kRows)
        if (row.code == code) return row.sentence;
    return "an unexpected failure";
}

/// A failure: the library's negative code and a sentence naming what failed
/// and why (what()).
class Error : public std::runtime_error {
public:
    /// `context` (a file name, an argument) goes before the code's sentence.
    Error(int32_t code, const std::string &context)
        : std::runtime_error(context.empty() ? std::string(describe(code))
                                             : context + ": " + std::string(describe(code))),
          code_(code) {}
    /// A code with a sentence of the caller's own.
    Error(int32_t code, const std::string &context, const std::string &sentence)
        : std::runtime_error(context.empty() ? sentence : context + ": " + sentence), code_(code) {}
    /// The library's code (ERR_*, a file-format status - 500, IMG_ERR_*).
    int32_t code() const noexcept { return code_; }
    /// True for ERR_CANCELLED.
    bool cancelled() const noexcept { return code_ == ERR_CANCELLED; }

private:
    int32_t code_;
};

/// Progress of a long operation: called before each unit of work (a line,
/// mostly) with its index, 0 ... total - 1, in increasing order, and the
/// number of units in all.  Units with nothing to do may be skipped (a
/// rotation skips the lines its turned image does not reach).
/// Return true to go on, false to cancel: the operation then throws
/// Error(ERR_CANCELLED) and leaves nothing behind.  An exception thrown by
/// the callable cancels the operation too and is rethrown in its place.
/// The callable runs on the calling thread, inside the call.
using Progress = std::function<bool(int64_t done, int64_t total)>;

/// Implementation details; not part of the interface.
namespace detail {

/// Bridges a Progress to the C callback, which has no context argument: the
/// library calls back on the caller's thread, so the bridge of the running
/// call is a thread-local pointer (saved and restored, so that a callable
/// may itself run an operation).
class ProgressBridge {
public:
    explicit ProgressBridge(const Progress &progress) : progress_(progress), previous_(current()) {
        current() = this;
    }
    ~ProgressBridge() { current() = previous_; }
    ProgressBridge(const ProgressBridge &) = delete;
    ProgressBridge &operator=(const ProgressBridge &) = delete;

    /// The record for the C call; null when there is no callable.
    const ProgressInfo *info() const { return progress_ ? &info_ : nullptr; }

    /// Throws what the callable threw, else Error(code) for a negative code.
    int32_t check(int32_t code, const std::string &context) const {
        if (failure_) std::rethrow_exception(failure_);
        if (code < 0) throw Error(code, context);
        return code;
    }

private:
    static ProgressBridge *&current() {
        static thread_local ProgressBridge *bridge = nullptr;
        return bridge;
    }
    static int32_t KEP_CALL callback(int32_t kind, int32_t first, int32_t second, int32_t) {
        ProgressBridge *self = current();
        if (!self) return 0;
        if (kind == KEP_PROGRESS_RANGE) self->total_ = int64_t{second} + 1;
        if (kind != KEP_PROGRESS_STEP) return 0;
        // 1 stops every operation: the geometry operations and the loader stop
        // on exactly 1, the saver on any nonzero value.
        try {
            return self->progress_(int64_t{first}, self->total_) ? 0 : 1;
        } catch (...) {
            self->failure_ = std::current_exception();
            return 1;
        }
    }

    const Progress &progress_;
    ProgressBridge *previous_;
    ProgressInfo info_{&ProgressBridge::callback, 0};
    int64_t total_ = 0;
    std::exception_ptr failure_;
};

inline int32_t checked_size(int64_t value, const char *what) {
    if (value < 1 || value > 65535)
        throw Error(ERR_BAD_PARAMETER, std::string(what) + " " + std::to_string(value),
                    "a size must be 1 ... 65,535 pixels");
    return static_cast<int32_t>(value);
}

inline int32_t checked_count(size_t value, const char *what) {
    if (value > 65535)
        throw Error(ERR_BAD_PARAMETER, std::string(what) + " " + std::to_string(value),
                    "a line holds at most 65,535 pixels");
    return static_cast<int32_t>(value);
}

inline void need(size_t have, size_t want, const char *what) {
    if (have < want)
        throw Error(
            ERR_BAD_PARAMETER, what,
            "the span holds " + std::to_string(have) + " elements, the call needs " + std::to_string(want));
}

}  // namespace detail

/// Turns degrees into the tenths of a degree that the library rotates by.
///
/// The rule: degrees × 10 is computed in double precision and rounded to
/// the nearest whole number, halves away from zero; so 12.34 turns by 12.3°,
/// 12.35 by 12.4° and -0.05 by -0.1° (the product's rounding absorbs the
/// binary representation of such decimals).  The result is reduced by
/// whole turns to 0 ... 3,599, which changes no pixel: 370° is 10°, -90° is
/// 270°.  A value that is not finite, or beyond ±1,000,000,000°, is
/// Error(ERR_BAD_PARAMETER).
inline int32_t angle_tenths(double degrees) {
    if (!std::isfinite(degrees) || std::fabs(degrees) > 1e9)
        throw Error(ERR_BAD_PARAMETER, "angle " + std::to_string(degrees),
                    "an angle must be a finite number of degrees, at most 1,000,000,000");
    int64_t tenths = static_cast<int64_t>(std::llround(degrees * 10.0)) % 3600;
    return static_cast<int32_t>(tenths < 0 ? tenths + 3600 : tenths);
}

/// Bounds width × height of every file read from now on, in every thread:
/// a larger file fails to load with file_code(FFL_ERR_TOO_LARGE) before any
/// pixel memory is taken.  0 (the default) sets no bound beyond 65,535 a
/// side.  Returns the old bound.  A service that reads files from anyone
/// sets it, and set_memory_limit().
inline uint64_t set_pixel_limit(uint64_t pixels) { return FflSetPixelLimit(pixels); }

/// Bounds the pixel bytes of any one image the store makes from now on (16
/// GiB by default): a larger one fails with IMG_ERR_NO_MEMORY, also inside
/// an operation, whose destination it would be.  Returns the old bound.
inline uint64_t set_memory_limit(uint64_t bytes) { return ImgSetMemoryLimit(bytes); }

/// An image format: its short name, the format module the file-format
/// library knows it by, and the extension its files get.
struct Format {
    std::string_view name;       ///< short name ("png")
    std::string_view module;     ///< module name for the file-format library
    std::string_view extension;  ///< extension of new files, without the dot
};

/// Every format, in the order of format_names().
inline std::span<const Format> formats() {
    static constexpr Format kFormats[] = {
        {"bmp", "FLTBMP32.DLL", "bmp"}, {"png", "FLTPNG32.DLL", "png"},  {"tiff", "FLTTIF32.DLL", "tif"},
        {"gif", "FLTGIF32.DLL", "gif"}, {"jpeg", "FLTJPG32.DLL", "jpg"}, {"pnm", "FLTPNM32.DLL", "pnm"},
    };
    return kFormats;
}

/// The format of a short name or extension, in any case ("PNG", "jpg",
/// "tif", "pgm"); null when there is none.
inline const Format *format_by_name(std::string_view name) {
    struct Alias {
        const char *word;
        int format;
    };
    static constexpr Alias kAliases[] = {
        {"bmp", 0}, {"dib", 0},  {"png", 1}, {"tiff", 2}, {"tif", 2}, {"gif", 3}, {"jpeg", 4}, {"jpg", 4},
        {"jpe", 4}, {"jfif", 4}, {"pnm", 5}, {"pbm", 5},  {"pgm", 5}, {"ppm", 5}, {"pfm", 5},
    };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const Alias &alias : kAliases) {
        std::string_view word(alias.word);
        if (word.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) same = lower(name[i]) == word[i];
        if (same) return &formats()[static_cast<size_t>(alias.format)];
    }
    return nullptr;
}

/// The format a file name's extension names; null when none.
inline const Format *format_by_extension(const std::filesystem::path &path) {
    std::string extension = path.extension().string();
    if (extension.size() < 2) return nullptr;
    return format_by_name(std::string_view(extension).substr(1));
}

/// The format whose signature starts `head`; null when none matches.
inline const Format *format_by_contents(std::span<const uint8_t> head) {
    auto starts = [&](std::string_view signature) {
        return head.size() >= signature.size() &&
               std::memcmp(head.data(), signature.data(), signature.size()) == 0;
    };
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1a\n"sv)) return &formats()[1];
    if (starts("GIF87a"sv) || starts("GIF89a"sv)) return &formats()[3];
    if (starts("II*\0"sv) || starts("MM\0*"sv)) return &formats()[2];
    if (starts("\xFF\xD8\xFF"sv)) return &formats()[4];
    if (starts("BM"sv)) return &formats()[0];
    // P1 ... P6, PF and Pf followed by white space: a text starting "P5x" is
    // not taken for a gray map.
    if (head.size() >= 3 && head[0] == 'P' &&
        ((head[1] >= '1' && head[1] <= '6') || head[1] == 'F' || head[1] == 'f') &&
        (head[2] == ' ' || head[2] == '\t' || head[2] == '\r' || head[2] == '\n'))
        return &formats()[5];
    return nullptr;
}

namespace detail {

inline const Format &named_format(std::string_view name) {
    const Format *format = format_by_name(name);
    if (!format)
        throw Error(file_code(FFL_ERR_FORMAT), "format '" + std::string(name) + "'",
                    "no such format (bmp, png, tiff, gif, jpeg, pnm)");
    return *format;
}

/// A memory image over bytes the caller keeps alive; the loader only reads.
inline FflMemoryImage reading(std::span<const uint8_t> bytes) {
    FflMemoryImage memory = {};
    memory.data = const_cast<uint8_t *>(bytes.data());
    memory.size = bytes.size();
    return memory;
}

/// Takes the bytes a save left in a memory image and frees its block.
inline std::vector<uint8_t> take(FflMemoryImage &memory) {
    std::vector<uint8_t> bytes(memory.data, memory.data + memory.size);
    FflFreeMemory(&memory);
    return bytes;
}

/// Frees a memory image's block on every path.
struct MemoryOwner {
    FflMemoryImage memory = {};
    MemoryOwner() = default;
    MemoryOwner(const MemoryOwner &) = delete;
    MemoryOwner &operator=(const MemoryOwner &) = delete;
    ~MemoryOwner() { FflFreeMemory(&memory); }
};

}  // namespace detail

/// The format of a file: named outright, else told from its first bytes,
/// else from its name.  Error(-498) when none can be had; a file that cannot
/// be opened still gets the format of its extension, so that the loader says
/// why it cannot be opened.
inline const Format &format_of_file(const std::filesystem::path &path, std::string_view format = {}) {
    if (!format.empty()) return detail::named_format(format);
    std::array<uint8_t, 16> head{};
    std::ifstream in(path, std::ios::binary);
    size_t have = 0;
    if (in) {
        in.read(reinterpret_cast<char *>(head.data()), head.size());
        have = static_cast<size_t>(in.gcount());
    }
    if (const Format *found = format_by_contents(std::span(head.data(), have))) return *found;
    if (const Format *found = format_by_extension(path)) return *found;
    if (!in) throw Error(file_code(FFL_ERR_OPEN), path.string());
    throw Error(file_code(FFL_ERR_FORMAT), path.string(),
                "the format cannot be told from the first bytes or the name; name it");
}

/// The format of bytes: named outright, else told from the first bytes.
inline const Format &format_of_bytes(std::span<const uint8_t> bytes, std::string_view format = {}) {
    if (!format.empty()) return detail::named_format(format);
    if (const Format *found = format_by_contents(bytes)) return *found;
    throw Error(file_code(FFL_ERR_FORMAT), "bytes",
                "the format cannot be told from the first bytes; name it");
}

/// An image in the store, destroyed with its owner.  Move-only: two owners
/// of one handle would destroy it twice.  A moved-from Image is empty
/// (valid() false) and may only be assigned to or destroyed.
class Image {
public:
    /// An empty owner.
    Image() = default;
    /// Takes ownership of a store handle (>= 0); a negative code is thrown
    /// as Error.
    static Image adopt(int32_t handle) {
        if (handle < 0) throw Error(handle, "image");
        Image image;
        image.handle_ = handle;
        return image;
    }
    /// A new image of `width` x `height` pixels (1 ... 65,535 each), every
    /// byte zero.
    static Image create(PixelType type, int64_t width, int64_t height) {
        int32_t w = detail::checked_size(width, "width");
        int32_t h = detail::checked_size(height, "height");
        return adopt(ImgCreate(w, h, static_cast<int32_t>(type), 0));
    }

    ~Image() { reset(); }
    /// Takes the other's image; the other becomes empty.
    Image(Image &&other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    /// Destroys this image and takes the other's.
    Image &operator=(Image &&other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, -1);
        }
        return *this;
    }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    /// Whether this owner holds an image.
    bool valid() const noexcept { return handle_ >= 0; }
    /// The store handle, for the C interface; the image stays owned here.
    int32_t handle() const noexcept { return handle_; }
    /// Gives up ownership: the caller destroys the handle with ImgDestroy.
    int32_t release() noexcept { return std::exchange(handle_, -1); }
    /// Destroys the image now; the owner becomes empty.
    void reset() noexcept {
        if (handle_ >= 0) ImgDestroy(std::exchange(handle_, -1));
    }

    /// The pixel type.
    PixelType type() const {
        int32_t type = 0;
        info(IMG_INFO_TYPE, 0, &type);
        return static_cast<PixelType>(type);
    }
    /// Width of the pixel rectangle.
    int32_t width() const { return size()[0]; }
    /// Height of the pixel rectangle.
    int32_t height() const { return size()[1]; }
    /// Pixels per metre, horizontal and vertical.
    std::array<int32_t, 2> resolution() const {
        std::array<int32_t, 2> ppm{};
        info(IMG_INFO_RESOLUTION, 1, &ppm[0]);
        info(IMG_INFO_RESOLUTION, 2, &ppm[1]);
        return ppm;
    }
    /// Sets pixels per metre, horizontal and vertical.
    void set_resolution(int32_t horizontal, int32_t vertical) {
        check(ImgSetInfo(handle_, IMG_INFO_SET_RESOLUTION, 1, horizontal, nullptr), "resolution");
        check(ImgSetInfo(handle_, IMG_INFO_SET_RESOLUTION, 2, vertical, nullptr), "resolution");
    }
    /// The 256 palette entries, red, green, blue each.
    std::array<uint8_t, IMG_PALETTE_BYTES> palette() const {
        std::array<uint8_t, IMG_PALETTE_BYTES> entries{};
        info(IMG_INFO_PALETTE, 0, entries.data());
        return entries;
    }
    /// Sets the 256 palette entries.
    void set_palette(std::span<const uint8_t, IMG_PALETTE_BYTES> entries) {
        check(ImgSetInfo(handle_, IMG_INFO_SET_PALETTE, 0, 0, const_cast<uint8_t *>(entries.data())),
              "palette");
    }
    /// Bit of the first pixel in the first byte of a bilevel line (0 unless
    /// the pixel rectangle starts inside a byte); 0 for other types.
    int32_t bit_offset() const {
        if (type() != PixelType::Bilevel) return 0;
        std::array<int32_t, 4> rect{};
        info(IMG_INFO_RECT, 0, rect.data());
        return rect[0] & 7;
    }
    /// Bytes of one line of the pixel rectangle, from the byte holding its
    /// first pixel to the byte holding its last.
    size_t line_bytes() const {
        static constexpr size_t kBytes[8] = {0, 1, 1, 3, 2, 4, 2, 4};
        auto w = static_cast<size_t>(width());
        auto t = static_cast<size_t>(type());
        if (t == 0) return (static_cast<size_t>(bit_offset()) + w + 7) / 8;
        return w * (t < 8 ? kBytes[t] : 4);
    }
    /// Line `y` of the pixel rectangle, line_bytes() long.
    std::span<uint8_t> line(int32_t y) {
        if (y < 0 || y >= height())
            throw Error(ERR_BAD_PARAMETER, "line " + std::to_string(y),
                        "the image has " + std::to_string(height()) + " lines");
        uint8_t *pointer = ImgLine(handle_, y);
        if (!pointer) throw Error(ERR_NO_ACCESS, "line " + std::to_string(y));
        return {pointer, line_bytes()};
    }
    /// Line `y` of the pixel rectangle, read only.
    std::span<const uint8_t> line(int32_t y) const { return const_cast<Image *>(this)->line(y); }

    /// A copy with every attribute and pixel.
    Image copy(const Progress &progress = {}) const {
        detail::ProgressBridge bridge(progress);
        int32_t result = CnvCopyImage(handle_, static_cast<int32_t>(type()), bridge.info());
        return adopt(bridge.check(result, "copy"));
    }
    /// Mirrored, flipped, transposed or turned.
    Image orient(Orientation orientation, const Progress &progress = {}) const {
        detail::ProgressBridge bridge(progress);
        int32_t result = KepOrient(handle_, static_cast<int32_t>(orientation), bridge.info());
        return adopt(bridge.check(result, "orient"));
    }
    /// Resized to `width` x `height` (1 ... 65,535 each).  Palette images
    /// are always resized by nearest neighbour.
    Image scale(int64_t width, int64_t height, Method method = Method::Smooth,
                const Progress &progress = {}) const {
        int32_t w = detail::checked_size(width, "width");
        int32_t h = detail::checked_size(height, "height");
        detail::ProgressBridge bridge(progress);
        int32_t result = KepScale(handle_, w, h, static_cast<int32_t>(method), bridge.info());
        return adopt(bridge.check(result, "scale"));
    }
    /// Turned counter-clockwise by `degrees` (to the tenth: angle_tenths())
    /// about `pivot`.  `pivotPosition`, when given, receives where the pivot
    /// lands in the new image; it is left empty for whole quarter turns and
    /// for 0°, which move every pixel to a pixel.
    Image rotate(double degrees, Pivot pivot = Pivot::Centre, const Progress &progress = {},
                 std::optional<Point> *pivotPosition = nullptr) const {
        int32_t tenths = angle_tenths(degrees);
        int32_t code = static_cast<int32_t>(pivot);
        if (code < 1 || code > 9)
            throw Error(ERR_BAD_PARAMETER, "pivot " + std::to_string(code), "a pivot is 1 ... 9");
        std::array<int32_t, 2> position{INT32_MIN, INT32_MIN};
        detail::ProgressBridge bridge(progress);
        int32_t result = KepRotate(handle_, tenths, code, position.data(), bridge.info());
        Image image = adopt(bridge.check(result, "rotate"));
        if (pivotPosition) {
            if (tenths % 900 == 0) pivotPosition->reset();
            else *pivotPosition = Point{position[0], position[1]};
        }
        return image;
    }
    /// The pixel rectangle mapped onto the convex quadrilateral whose
    /// corners are where the top-left, bottom-left, bottom-right and
    /// top-right corners go (each coordinate within ±65,535).
    Image distort(const std::array<Point, 4> &corners, const Progress &progress = {}) const {
        std::array<int32_t, 8> values{};
        for (size_t i = 0; i < 4; ++i) {
            const Point &c = corners[i];
            if (c.x < -65535 || c.x > 65535 || c.y < -65535 || c.y > 65535)
                throw Error(ERR_BAD_PARAMETER, "corner " + std::to_string(i + 1),
                            "a corner lies within ±65,535 of the origin");
            values[2 * i] = c.x;
            values[2 * i + 1] = c.y;
        }
        detail::ProgressBridge bridge(progress);
        int32_t result = KepDistort(handle_, values.data(), bridge.info());
        return adopt(bridge.check(result, "distort"));
    }

    /// Saves to a file in `format` (a short name), else the format the name's
    /// extension says.  The file appears whole or not at all; a failed save
    /// leaves any earlier file as it was.
    void save(const std::filesystem::path &path, std::string_view format = {},
              const Progress &progress = {}) const {
        const Format *chosen = format.empty() ? format_by_extension(path) : &detail::named_format(format);
        if (!chosen)
            throw Error(file_code(FFL_ERR_FORMAT), path.string(),
                        "the name's extension names no format; name it");
        std::string module(chosen->module);
        detail::ProgressBridge bridge(progress);
        int32_t result = KepSaveImage(path.string().c_str(), handle_, module.c_str(), bridge.info());
        bridge.check(result, path.string());
    }
    /// The bytes of the image saved in `format` (a short name).
    std::vector<uint8_t> encode(std::string_view format, const Progress &progress = {}) const {
        std::string module(detail::named_format(format).module);
        detail::MemoryOwner owner;
        detail::ProgressBridge bridge(progress);
        int32_t result = KepSaveMemoryImage(&owner.memory, handle_, module.c_str(), bridge.info());
        bridge.check(result, std::string(format));
        return detail::take(owner.memory);
    }

private:
    std::array<uint16_t, 2> size() const {
        std::array<uint16_t, 2> wh{};
        info(IMG_INFO_SIZE, 0, wh.data());
        return wh;
    }
    void info(int32_t code, int32_t index, void *data) const {
        check(ImgGetInfo(handle_, code, index, 0, data), "image");
    }
    static void check(int32_t code, const char *what) {
        if (code < 0) throw Error(code, what);
    }

    int32_t handle_ = -1;
};

/// Loads an image file; the format is named outright, else told from the
/// file's first bytes, else from its name (format_of_file()).
inline Image load(const std::filesystem::path &path, std::string_view format = {},
                  const Progress &progress = {}) {
    std::string module(format_of_file(path, format).module);
    detail::ProgressBridge bridge(progress);
    int32_t result = KepLoadImage(path.string().c_str(), module.c_str(), bridge.info());
    return Image::adopt(bridge.check(result, path.string()));
}

/// Loads an image from a file's bytes; the format is named outright, else
/// told from the first bytes.
inline Image decode(std::span<const uint8_t> bytes, std::string_view format = {},
                    const Progress &progress = {}) {
    std::string module(format_of_bytes(bytes, format).module);
    FflMemoryImage memory = detail::reading(bytes);
    detail::ProgressBridge bridge(progress);
    int32_t result = KepLoadMemoryImage(&memory, module.c_str(), bridge.info());
    return Image::adopt(bridge.check(result, "bytes"));
}

/// Converts a file into another format in one call, without a store image
/// of the caller's.  The target's format is named, else told by its name;
/// the source's as load() tells it.
inline void convert(const std::filesystem::path &source, const std::filesystem::path &target,
                    std::string_view targetFormat = {}, std::string_view sourceFormat = {},
                    const Progress &progress = {}) {
    std::string from(format_of_file(source, sourceFormat).module);
    const Format *to = targetFormat.empty() ? format_by_extension(target)
                                            : &detail::named_format(targetFormat);
    if (!to)
        throw Error(file_code(FFL_ERR_FORMAT), target.string(),
                    "the name's extension names no format; name it");
    std::string module(to->module), sourceName = source.string(), targetName = target.string();
    detail::ProgressBridge bridge(progress);
    int32_t result = KepFileConvert(targetName.c_str(), module.c_str(), 1, sourceName.c_str(), from.c_str(),
                                    1, bridge.info());
    bridge.check(result, sourceName + " -> " + targetName);
}

/// Converts a file's bytes into the bytes of another format.
inline std::vector<uint8_t> convert(std::span<const uint8_t> source, std::string_view targetFormat,
                                    std::string_view sourceFormat = {}, const Progress &progress = {}) {
    std::string from(format_of_bytes(source, sourceFormat).module);
    std::string module(detail::named_format(targetFormat).module);
    FflMemoryImage input = detail::reading(source);
    detail::MemoryOwner owner;
    detail::ProgressBridge bridge(progress);
    int32_t result = KepFileConvert(&owner.memory, module.c_str(), 0, &input, from.c_str(), 0, bridge.info());
    bridge.check(result, "bytes");
    return detail::take(owner.memory);
}

/// A store image from a packed device-independent bitmap (header, colour
/// table or masks, rows), copied into global memory for the call.
inline Image from_dib(std::span<const uint8_t> bitmap) {
    if (bitmap.empty()) throw Error(ERR_BAD_IMAGE, "bitmap", "the bitmap is empty");
    KrnGlobalHandle block = KrnGlobalAlloc(0, bitmap.size());
    if (!block) throw Error(ERR_NO_MEMORY, "bitmap");
    void *bytes = KrnGlobalLock(block);
    if (!bytes) {
        KrnGlobalFree(block);
        throw Error(ERR_NO_ACCESS, "bitmap");
    }
    std::memcpy(bytes, bitmap.data(), bitmap.size());
    KrnGlobalUnlock(block);
    int32_t result = KepCreateImageFromDib(block);
    KrnGlobalFree(block);
    return Image::adopt(result);
}

/// The exported line routines on spans: counts come from the spans' sizes
/// (checked to be 65,535 at most) and every span is checked to hold what
/// the routine reads or writes.  They allocate nothing.
namespace lines {

namespace resample_detail {
/// Runs a one-line resampler on spans of `unit` elements a pixel.
template <class T, class Routine>
void run(Routine routine, std::span<T> destination, std::span<const T> source, size_t unit) {
    if (destination.size() % unit || source.size() % unit)
        throw Error(ERR_BAD_PARAMETER, "rgb line", "a line of three-byte pixels has a multiple of 3 bytes");
    routine(destination.data(), source.data(),
            detail::checked_count(destination.size() / unit, "destination"),
            detail::checked_count(source.size() / unit, "source"));
}
}  // namespace resample_detail

/// Nearest neighbour, 8-bit: destination.size() pixels from source.size().
inline void nearest_gray(std::span<uint8_t> destination, std::span<const uint8_t> source) {
    resample_detail::run(KepScaleGray, destination, source, 1);
}
/// Nearest neighbour, red-green-blue bytes: sizes are three bytes a pixel.
inline void nearest_rgb(std::span<uint8_t> destination, std::span<const uint8_t> source) {
    resample_detail::run(KepScaleChunks, destination, source, 3);
}
/// Nearest neighbour, bilevel: pixel counts given, spans in packed bytes.
inline void nearest_bilevel(std::span<uint8_t> destination, int32_t destinationPixels,
                            std::span<const uint8_t> source, int32_t sourcePixels) {
    if (destinationPixels < 0 || sourcePixels < 0)
        throw Error(ERR_BAD_PARAMETER, "bilevel line", "a pixel count is not negative");
    detail::checked_count(static_cast<size_t>(destinationPixels), "destination");
    detail::checked_count(static_cast<size_t>(sourcePixels), "source");
    detail::need(destination.size(), (static_cast<size_t>(destinationPixels) + 7) / 8, "destination");
    detail::need(source.size(), (static_cast<size_t>(sourcePixels) + 7) / 8, "source");
    KepScaleBilevel(destination.data(), source.data(), destinationPixels, sourcePixels);
}
/// Nearest neighbour, 12-bit gray in 16-bit words.
inline void nearest_gray12(std::span<uint16_t> destination, std::span<const uint16_t> source) {
    resample_detail::run(KepScaleGray12, destination, source, 1);
}
/// Nearest neighbour, 16-bit gray.
inline void nearest_gray16(std::span<uint16_t> destination, std::span<const uint16_t> source) {
    resample_detail::run(KepScaleGray16, destination, source, 1);
}
/// Nearest neighbour, float.
inline void nearest_float(std::span<float> destination, std::span<const float> source) {
    resample_detail::run(KepScaleFloat, destination, source, 1);
}

/// Smooth, 8-bit: interpolates when the line grows, area-averages when it
/// shrinks.  An empty source leaves the destination as it was.
inline void smooth_gray(std::span<uint8_t> destination, std::span<const uint8_t> source) {
    resample_detail::run(KepScaleBilinearGray, destination, source, 1);
}
/// Smooth, red-green-blue bytes (three bytes a pixel).
inline void smooth_rgb(std::span<uint8_t> destination, std::span<const uint8_t> source) {
    resample_detail::run(KepScaleBilinearChunks, destination, source, 3);
}
/// Smooth, 12-bit gray.
inline void smooth_gray12(std::span<uint16_t> destination, std::span<const uint16_t> source) {
    resample_detail::run(KepScaleBilinearLineGray12, destination, source, 1);
}
/// Smooth, 16-bit gray.
inline void smooth_gray16(std::span<uint16_t> destination, std::span<const uint16_t> source) {
    resample_detail::run(KepScaleBilinearLineGray16, destination, source, 1);
}
/// Smooth, float.
inline void smooth_float(std::span<float> destination, std::span<const float> source) {
    resample_detail::run(KepScaleBilinearLineFloat, destination, source, 1);
}

namespace blend_detail {
/// The count of a blend, once every span is seen to hold it.
template <class T>
int32_t check(std::span<T> destination, std::span<const T> first, std::span<const T> second,
              int32_t fraction) {
    if (fraction < 0 || fraction > 255)
        throw Error(ERR_BAD_PARAMETER, "fraction " + std::to_string(fraction), "a fraction is 0 ... 255");
    int32_t count = detail::checked_count(destination.size(), "destination");
    detail::need(first.size(), destination.size(), "first line");
    detail::need(second.size(), destination.size(), "second line");
    return count;
}
}  // namespace blend_detail

/// destination = first + (second - first) × fraction / 256 for each byte
/// (8-bit gray, or the bytes of colour pixels), rounded toward minus
/// infinity; fraction 0 ... 255.
inline void blend_bytes(std::span<uint8_t> destination, std::span<const uint8_t> first,
                        std::span<const uint8_t> second, int32_t fraction) {
    int32_t count = blend_detail::check(destination, first, second, fraction);
    KepScaleBilinear(destination.data(), first.data(), second.data(), count, fraction);
}
/// The blend of two 12-bit gray lines.
inline void blend_gray12(std::span<uint16_t> destination, std::span<const uint16_t> first,
                         std::span<const uint16_t> second, int32_t fraction) {
    int32_t count = blend_detail::check(destination, first, second, fraction);
    KepScaleBilinearGray12(destination.data(), first.data(), second.data(), count, fraction);
}
/// The blend of two 16-bit gray lines.
inline void blend_gray16(std::span<uint16_t> destination, std::span<const uint16_t> first,
                         std::span<const uint16_t> second, int32_t fraction) {
    int32_t count = blend_detail::check(destination, first, second, fraction);
    KepScaleBilinearGray16(destination.data(), first.data(), second.data(), count, fraction);
}
/// The blend of two float lines.
inline void blend_float(std::span<float> destination, std::span<const float> first,
                        std::span<const float> second, int32_t fraction) {
    int32_t count = blend_detail::check(destination, first, second, fraction);
    KepScaleBilinearFloat(destination.data(), first.data(), second.data(), count, fraction);
}

/// Source pixels a whole-factor resize of `count` pixels reads: factor n
/// (2 ... 32,767) repeats each pixel n times, -n (1 ... 32,767) keeps every
/// n-th, 1 copies.  Error(ERR_BAD_PARAMETER) for 0 or beyond ±32,767.
inline size_t factor_source_pixels(size_t count, int32_t factor) {
    if (factor == 0 || factor < -32767 || factor > 32767)
        throw Error(ERR_BAD_PARAMETER, "factor " + std::to_string(factor),
                    "a factor is 1 ... 32,767 or -1 ... -32,767");
    if (count == 0) return 0;
    if (factor > 0) return (count + static_cast<size_t>(factor) - 1) / static_cast<size_t>(factor);
    return (count - 1) * static_cast<size_t>(-factor) + 1;
}

namespace factor_detail {
/// Runs a whole-factor routine on spans of `unit` elements a pixel.
template <class T, class Routine>
void run(Routine routine, std::span<T> destination, std::span<const T> source, int32_t factor, size_t unit) {
    if (destination.size() % unit || source.size() % unit)
        throw Error(ERR_BAD_PARAMETER, "rgb line", "a line of three-byte pixels has a multiple of 3 bytes");
    size_t count = destination.size() / unit;
    int32_t checked = detail::checked_count(count, "destination");
    detail::need(source.size() / unit, factor_source_pixels(count, factor), "source");
    routine(destination.data(), source.data(), checked, factor);
}
}  // namespace factor_detail

/// Whole-factor resize, 8-bit: destination.size() pixels.
inline void factor_gray(std::span<uint8_t> destination, std::span<const uint8_t> source, int32_t factor) {
    factor_detail::run(KepScaleFactorGray, destination, source, factor, 1);
}
/// Whole-factor resize, red-green-blue bytes.
inline void factor_rgb(std::span<uint8_t> destination, std::span<const uint8_t> source, int32_t factor) {
    factor_detail::run(KepScaleFactorChunks, destination, source, factor, 3);
}
/// Whole-factor resize, 12-bit gray.
inline void factor_gray12(std::span<uint16_t> destination, std::span<const uint16_t> source, int32_t factor) {
    factor_detail::run(KepScaleFactorGray12, destination, source, factor, 1);
}
/// Whole-factor resize, 16-bit gray.
inline void factor_gray16(std::span<uint16_t> destination, std::span<const uint16_t> source, int32_t factor) {
    factor_detail::run(KepScaleFactorGray16, destination, source, factor, 1);
}
/// Whole-factor resize, float.
inline void factor_float(std::span<float> destination, std::span<const float> source, int32_t factor) {
    factor_detail::run(KepScaleFactorFloat, destination, source, factor, 1);
}
/// Whole-factor resize, bilevel: `count` destination pixels, spans in
/// packed bytes.
inline void factor_bilevel(std::span<uint8_t> destination, int32_t count, std::span<const uint8_t> source,
                           int32_t factor) {
    if (count < 0) throw Error(ERR_BAD_PARAMETER, "bilevel line", "a pixel count is not negative");
    detail::checked_count(static_cast<size_t>(count), "destination");
    detail::need(destination.size(), (static_cast<size_t>(count) + 7) / 8, "destination");
    detail::need(source.size(), (factor_source_pixels(static_cast<size_t>(count), factor) + 7) / 8, "source");
    KepScaleFactorBilevel(destination.data(), source.data(), count, factor);
}

}  // namespace lines

}  // namespace kepxfm

#endif  // KEPXFM_HPP
