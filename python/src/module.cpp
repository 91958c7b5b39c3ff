// kepxfm._kepxfm: the Python binding of the C++ interface (kepxfm.hpp).
//
// Pixels cross as 2-D uint8 arrays of whole lines (height x line bytes);
// kepxfm/__init__.py views them as the caller's dtype and shape.  Every call
// that works on pixels releases the interpreter lock, so that threads run
// operations in parallel; progress callables and Ctrl-C are seen from the
// library's progress steps, which take the lock back for a moment.
//
//   Errors:   the translator to kepxfm.Error (code, sentence)
//   CallState: progress callable, Ctrl-C, cancellation
//   Image:    the owner, its attributes, operations, files
//   Lines:    the line routines on buffers (kepxfm/lines.py)
//   Module:   load, decode, convert, from_dib
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "kepxfm.hpp"

namespace py = pybind11;

namespace {

// ---- Errors ------------------------------------------------------------------

// The Python classes kepxfm/__init__.py hands over: Error, Cancelled,
// BadParameter.  Kept for the life of the interpreter.
PyObject *g_error = nullptr;
PyObject *g_cancelled = nullptr;
PyObject *g_bad_parameter = nullptr;

void SetErrorClasses(py::object error, py::object cancelled, py::object badParameter) {
    g_error = error.release().ptr();
    g_cancelled = cancelled.release().ptr();
    g_bad_parameter = badParameter.release().ptr();
}

void Raise(const kepxfm::Error &error) {
    PyObject *type = error.code() == ERR_CANCELLED       ? g_cancelled
                     : error.code() == ERR_BAD_PARAMETER ? g_bad_parameter
                                                         : g_error;
    if (!type) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
        return;
    }
    py::object instance = py::reinterpret_borrow<py::object>(type)(
        error.code(), std::string(error.what()), std::string(kepxfm::describe(error.code())));
    PyErr_SetObject(type, instance.ptr());
}

// ---- Progress, Ctrl-C and cancellation ---------------------------------------

// One call's progress: the caller's callable (called at every step with
// done and total; a false result cancels) and the interpreter's signal
// check.  Without a callable the lock is taken at most every 50 ms, which
// keeps Ctrl-C prompt without slowing the work.  Exceptions raised by the
// callable or by a signal handler (KeyboardInterrupt) cancel the operation
// and come out of the call in its place.
class CallState {
public:
    explicit CallState(py::object progress) : progress_(std::move(progress)) {}

    kepxfm::Progress callable() {
        return [this](int64_t done, int64_t total) { return Step(done, total); };
    }

private:
    bool Step(int64_t done, int64_t total) {
        bool hasCallable = !progress_.is_none();
        auto now = std::chrono::steady_clock::now();
        if (!hasCallable && now - last_ < std::chrono::milliseconds(50)) return true;
        last_ = now;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (!hasCallable) return true;
        py::object answer = progress_(done, total);
        // None (a callable that returns nothing) goes on; False cancels.
        return answer.is_none() || answer.cast<bool>();
    }

    py::object progress_;
    std::chrono::steady_clock::time_point last_{};
};

// Runs `work(progress)` without the interpreter lock.
template <class Work>
auto Unlocked(py::object progress, Work work) {
    CallState state(std::move(progress));
    kepxfm::Progress callable = state.callable();
    py::gil_scoped_release release;
    return work(callable);
}

// ---- Pixels ------------------------------------------------------------------

// A new image from a C-contiguous height x line-bytes uint8 array.
kepxfm::Image FromLines(int32_t type, int64_t width, int64_t height,
                        py::array_t<uint8_t, py::array::c_style> lines) {
    if (type < 0 || type > 7) throw kepxfm::Error(ERR_BAD_PARAMETER, "pixel type " + std::to_string(type));
    kepxfm::Image image = kepxfm::Image::create(static_cast<kepxfm::PixelType>(type), width, height);
    size_t bytes = image.line_bytes();
    if (lines.ndim() != 2 || lines.shape(0) != height || static_cast<size_t>(lines.shape(1)) != bytes)
        throw kepxfm::Error(ERR_BAD_PARAMETER, "pixels", "the lines do not match the image's size");
    const uint8_t *data = lines.data();
    py::gil_scoped_release release;
    for (int32_t y = 0; y < image.height(); ++y)
        std::memcpy(image.line(y).data(), data + static_cast<size_t>(y) * bytes, bytes);
    return image;
}

// The image's lines as a new height x line-bytes uint8 array; bilevel lines
// start at their first pixel's byte with the pixel in the top bit.
py::array_t<uint8_t> ToLines(const kepxfm::Image &image) {
    int32_t height = image.height(), width = image.width(), offset = image.bit_offset();
    size_t bytes = image.type() == kepxfm::PixelType::Bilevel ? (static_cast<size_t>(width) + 7) / 8
                                                              : image.line_bytes();
    py::array_t<uint8_t> lines({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(bytes)});
    uint8_t *data = lines.mutable_data();
    py::gil_scoped_release release;
    for (int32_t y = 0; y < height; ++y) {
        auto line = image.line(y);
        if (offset) CnvAlignBits(data + static_cast<size_t>(y) * bytes, line.data(), width, offset);
        else std::memcpy(data + static_cast<size_t>(y) * bytes, line.data(), bytes);
    }
    return lines;
}

// The bytes of a buffer, which must lie in one piece: a strided view (a
// memoryview sliced with a step) would have the library read between and
// past its elements.
std::span<const uint8_t> BytesOf(const py::buffer_info &info) {
    py::ssize_t step = info.itemsize;
    for (py::ssize_t d = info.ndim - 1; d >= 0; --d) {
        if (info.shape[static_cast<size_t>(d)] > 1 && info.strides[static_cast<size_t>(d)] != step)
            throw kepxfm::Error(ERR_BAD_PARAMETER, "bytes",
                                "the bytes must lie in one piece (a contiguous buffer)");
        step *= info.shape[static_cast<size_t>(d)];
    }
    return {static_cast<const uint8_t *>(info.ptr), static_cast<size_t>(info.size * info.itemsize)};
}

py::bytes ToBytes(const std::vector<uint8_t> &bytes) {
    return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// ---- Line routines -------------------------------------------------------------

template <class T>
std::span<T> Typed(const py::buffer_info &info) {
    auto bytes = BytesOf(info);
    return {reinterpret_cast<T *>(const_cast<uint8_t *>(bytes.data())), bytes.size() / sizeof(T)};
}

// One line routine: form 0 nearest, 1 smooth, 2 whole factor (parameter the
// factor), 3 blend of source and second (parameter the fraction), on lines
// of pixel type `kind`; bilevel lines are packed, with pixel counts given.
// kepxfm/lines.py makes the destination exactly as long as the routine
// writes; the C++ interface checks every span again.
void Line(int32_t form, int32_t kind, py::buffer destination, py::buffer source, py::object second,
          int64_t destinationPixels, int64_t sourcePixels, int32_t parameter) {
    py::buffer_info d = destination.request(true), s = source.request();
    std::optional<py::buffer_info> other;
    if (!second.is_none()) other = second.cast<py::buffer>().request();
    const py::buffer_info &t = other ? *other : s;
    namespace lines = kepxfm::lines;
    auto unsupported = [&] {
        throw kepxfm::Error(ERR_UNSUPPORTED, "line", "no such routine for this pixel type");
    };
    auto pixels = [](int64_t n) {
        if (n < 0 || n > 65535)
            throw kepxfm::Error(ERR_BAD_PARAMETER, "line", "a line holds at most 65,535 pixels");
        return static_cast<int32_t>(n);
    };
    py::gil_scoped_release release;
    auto u8 = [](const py::buffer_info &i) { return Typed<uint8_t>(i); };
    auto u16 = [](const py::buffer_info &i) { return Typed<uint16_t>(i); };
    auto f32 = [](const py::buffer_info &i) { return Typed<float>(i); };
    auto cu8 = [](const py::buffer_info &i) { return std::span<const uint8_t>(Typed<uint8_t>(i)); };
    auto cu16 = [](const py::buffer_info &i) { return std::span<const uint16_t>(Typed<uint16_t>(i)); };
    auto cf32 = [](const py::buffer_info &i) { return std::span<const float>(Typed<float>(i)); };
    switch (form * 10 + kind) {
    case 0: lines::nearest_bilevel(u8(d), pixels(destinationPixels), cu8(s), pixels(sourcePixels)); break;
    case 1: lines::nearest_gray(u8(d), cu8(s)); break;
    case 3: lines::nearest_rgb(u8(d), cu8(s)); break;
    case 4: lines::nearest_gray12(u16(d), cu16(s)); break;
    case 5: lines::nearest_float(f32(d), cf32(s)); break;
    case 6: lines::nearest_gray16(u16(d), cu16(s)); break;
    case 11: lines::smooth_gray(u8(d), cu8(s)); break;
    case 13: lines::smooth_rgb(u8(d), cu8(s)); break;
    case 14: lines::smooth_gray12(u16(d), cu16(s)); break;
    case 15: lines::smooth_float(f32(d), cf32(s)); break;
    case 16: lines::smooth_gray16(u16(d), cu16(s)); break;
    case 20: lines::factor_bilevel(u8(d), pixels(destinationPixels), cu8(s), parameter); break;
    case 21: lines::factor_gray(u8(d), cu8(s), parameter); break;
    case 23: lines::factor_rgb(u8(d), cu8(s), parameter); break;
    case 24: lines::factor_gray12(u16(d), cu16(s), parameter); break;
    case 25: lines::factor_float(f32(d), cf32(s), parameter); break;
    case 26: lines::factor_gray16(u16(d), cu16(s), parameter); break;
    case 31:
    case 33: lines::blend_bytes(u8(d), cu8(s), cu8(t), parameter); break;
    case 34: lines::blend_gray12(u16(d), cu16(s), cu16(t), parameter); break;
    case 35: lines::blend_float(f32(d), cf32(s), cf32(t), parameter); break;
    case 36: lines::blend_gray16(u16(d), cu16(s), cu16(t), parameter); break;
    default: unsupported();
    }
}

}  // namespace

PYBIND11_MODULE(_kepxfm, m) {
    m.doc() = "The kepxfm library's binding; use the kepxfm package.";
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const kepxfm::Error &error) {
            Raise(error);
        }
    });
    m.def("_set_error_classes", &SetErrorClasses);
    m.def(
        "describe", [](int32_t code) { return std::string(kepxfm::describe(code)); },
        "The sentence for a library code.");

    py::class_<kepxfm::Image>(m, "_Image")
        .def_static("from_lines", &FromLines)
        .def("lines", &ToLines)
        .def_property_readonly("type", [](const kepxfm::Image &i) { return static_cast<int32_t>(i.type()); })
        .def_property_readonly("width", &kepxfm::Image::width)
        .def_property_readonly("height", &kepxfm::Image::height)
        .def_property_readonly("handle", &kepxfm::Image::handle)
        .def("resolution",
             [](const kepxfm::Image &i) {
                 auto r = i.resolution();
                 return py::make_tuple(r[0], r[1]);
             })
        .def("set_resolution", &kepxfm::Image::set_resolution)
        .def("palette",
             [](const kepxfm::Image &i) {
                 auto p = i.palette();
                 py::array_t<uint8_t> entries({256, 3});
                 std::memcpy(entries.mutable_data(), p.data(), p.size());
                 return entries;
             })
        .def(
            "set_palette",
            [](kepxfm::Image &i, py::array_t<uint8_t, py::array::c_style> entries) {
                if (entries.size() != IMG_PALETTE_BYTES)
                    throw kepxfm::Error(ERR_BAD_PARAMETER, "palette", "a palette has 256 entries of 3 bytes");
                i.set_palette(std::span<const uint8_t, IMG_PALETTE_BYTES>(entries.data(), IMG_PALETTE_BYTES));
            })
        .def("copy",
             [](const kepxfm::Image &i, py::object progress) {
                 return Unlocked(progress, [&](const kepxfm::Progress &p) { return i.copy(p); });
             })
        .def("orient",
             [](const kepxfm::Image &i, int32_t code, py::object progress) {
                 if (code < 1 || code > 6)
                     throw kepxfm::Error(ERR_BAD_PARAMETER, "orientation " + std::to_string(code));
                 return Unlocked(progress, [&](const kepxfm::Progress &p) {
                     return i.orient(static_cast<kepxfm::Orientation>(code), p);
                 });
             })
        .def("scale",
             [](const kepxfm::Image &i, int64_t width, int64_t height, int32_t method, py::object progress) {
                 return Unlocked(progress, [&](const kepxfm::Progress &p) {
                     return i.scale(width, height, method ? kepxfm::Method::Smooth : kepxfm::Method::Nearest,
                                    p);
                 });
             })
        .def("rotate",
             [](const kepxfm::Image &i, double degrees, int32_t pivot, py::object progress) {
                 std::optional<kepxfm::Point> position;
                 kepxfm::Image turned = Unlocked(progress, [&](const kepxfm::Progress &p) {
                     return i.rotate(degrees, static_cast<kepxfm::Pivot>(pivot), p, &position);
                 });
                 py::object where = py::none();
                 if (position) where = py::make_tuple(position->x, position->y);
                 return py::make_tuple(std::move(turned), where);
             })
        .def("distort",
             [](const kepxfm::Image &i, std::array<std::array<int32_t, 2>, 4> corners, py::object progress) {
                 std::array<kepxfm::Point, 4> points;
                 for (size_t k = 0; k < 4; ++k) points[k] = {corners[k][0], corners[k][1]};
                 return Unlocked(progress, [&](const kepxfm::Progress &p) { return i.distort(points, p); });
             })
        .def("save",
             [](const kepxfm::Image &i, const std::string &path, const std::string &format,
                py::object progress) {
                 Unlocked(progress, [&](const kepxfm::Progress &p) {
                     i.save(path, format, p);
                     return 0;
                 });
             })
        .def("encode", [](const kepxfm::Image &i, const std::string &format, py::object progress) {
            return ToBytes(
                Unlocked(progress, [&](const kepxfm::Progress &p) { return i.encode(format, p); }));
        });

    m.def("load", [](const std::string &path, const std::string &format, py::object progress) {
        return Unlocked(progress, [&](const kepxfm::Progress &p) { return kepxfm::load(path, format, p); });
    });
    m.def("decode", [](py::buffer data, const std::string &format, py::object progress) {
        py::buffer_info info = data.request();
        return Unlocked(progress,
                        [&](const kepxfm::Progress &p) { return kepxfm::decode(BytesOf(info), format, p); });
    });
    m.def("convert_files",
          [](const std::string &source, const std::string &target, const std::string &targetFormat,
             const std::string &sourceFormat, py::object progress) {
              Unlocked(progress, [&](const kepxfm::Progress &p) {
                  kepxfm::convert(source, target, targetFormat, sourceFormat, p);
                  return 0;
              });
          });
    m.def("convert_bytes", [](py::buffer data, const std::string &targetFormat,
                              const std::string &sourceFormat, py::object progress) {
        py::buffer_info info = data.request();
        return ToBytes(Unlocked(progress, [&](const kepxfm::Progress &p) {
            return kepxfm::convert(BytesOf(info), targetFormat, sourceFormat, p);
        }));
    });
    m.def("from_dib", [](py::buffer data) {
        py::buffer_info info = data.request();
        py::gil_scoped_release release;
        return kepxfm::from_dib(BytesOf(info));
    });
    m.def("_line", &Line);
    m.def("set_pixel_limit", &kepxfm::set_pixel_limit, py::arg("pixels"),
          "Bounds width x height of every file read from now on (0: none); returns the old bound.");
    m.def("set_memory_limit", &kepxfm::set_memory_limit, py::arg("bytes"),
          "Bounds the pixel bytes of any one image made from now on; returns the old bound.");
    m.def(
        "images_alive", [] { return ImgImagesAlive(); }, "Live images in the store (for tests).");
    m.def("format_of_bytes", [](py::buffer data) -> py::object {
        py::buffer_info info = data.request();
        const kepxfm::Format *format = kepxfm::format_by_contents(BytesOf(info));
        if (!format) return py::none();
        return py::str(std::string(format->name));
    });
}
