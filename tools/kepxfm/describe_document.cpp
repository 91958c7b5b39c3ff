// The info text.
//
//   Number / ResolutionText / PageLines
//   DescribeDocument

#include "describe_document.h"

#include <cstdio>

#include "describe.h"

#include "kepimg.h"
#include "kepxfm.h"
#include "metadata.h"

namespace tool {

namespace {

// Prints a whole number when the denominator is 1 and otherwise the stored fraction unreduced:
// 300/1 gives "300", 600/2 gives "600/2".
std::string Number(uint32_t numerator, uint32_t denominator) {
    if (denominator == 1) return std::to_string(numerator);
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

// The resolution as the file stores it, and in dots per inch where it has a
// unit other than the inch.
std::string ResolutionText(const Metadata &m) {
    // Tested first, so that the unit and the fractions are read only when the metadata says they
    // are there.
    if (!m.hasResolution) return "none";
    const FflResolution &r = m.resolution;
    std::string text = Number(r.xNumerator, r.xDenominator) + " x " + Number(r.yNumerator, r.yDenominator);
    switch (r.unit) {
    case FFL_UNIT_INCH: return text + " dpi";
    case FFL_UNIT_NONE: return text + " (no unit: an aspect ratio only)";
    // Whatever is neither inch, none nor metre is taken as centimetres here.
    default: {
        bool metre = r.unit == FFL_UNIT_METRE;
        // An inch is 0.0254 metres or 2.54 centimetres, so 11811/1 a metre is 11811 * 0.0254 =
        // 299.9994 and shows as "300.0".
        double scale = metre ? 0.0254 : 2.54;
        char dpi[64];
        std::snprintf(dpi, sizeof dpi, " (%.1f x %.1f dpi)", double(r.xNumerator) / r.xDenominator * scale,
                      double(r.yNumerator) / r.yDenominator * scale);
        return text + (metre ? " pixels a metre" : " pixels a centimetre") + dpi;
    }
    }
}

// In step with Metadata::legacyTexts: PageLines uses one index for both, so the order here must
// follow that array.
const char *kLegacyNames[4] = {"text 4", "text 6", "text 8", "text 9"};

// Builds one page's lines, each after `indent` and ended by a newline; DescribeDocument relies on
// that ending when it removes the last one.
std::string PageLines(const Page &page, const std::string &indent) {
    const Metadata &m = page.metadata;
    std::string text;
    auto line = [&text, &indent](const std::string &body) { text += indent + body + "\n"; };
    line("size: " + std::to_string(page.width()) + " x " + std::to_string(page.height()));
    // A deep page is described by its own fields: 3 colours with alpha at 16 bits reads "RGBA, 16
    // bits a sample". Other pages are described by their store pixel type.
    if (page.deep) {
        std::string layout = page.colours == 1 ? "gray" : "RGB";
        if (page.alpha) layout += page.colours == 1 ? "+alpha" : "A";
        line("pixel layout: " + layout + ", " + std::to_string(page.bits) + " bits a sample");
    } else {
        // The page's recorded type stands in when there are no planes to ask; RunDocument has info
        // read the document without decoding lines.
        int32_t type = page.storeType;
        if (!page.planes.empty()) ImgGetInfo(page.planes[0].get(), IMG_INFO_TYPE, 0, 0, &type);
        const char *typeName = PixelTypeName(type);
        line("pixel type: " + std::to_string(type) + " (" + typeName + ")");
        line("bits per sample: " + std::to_string(page.bits));
    }
    // Only the value 1 counts as associated; any other value shows as unassociated.
    std::string alpha = page.alpha ? (m.alphaAssociated == 1 ? "yes (associated)" : "yes (unassociated)")
                                   : "no";
    line("alpha: " + alpha);
    line("resolution: " + ResolutionText(m));
    // Worked out again because the type above is local to its branch. A deep page keeps its
    // recorded type here, without a look at its planes.
    int32_t type = page.storeType;
    if (!page.deep && !page.planes.empty()) ImgGetInfo(page.planes[0].get(), IMG_INFO_TYPE, 0, 0, &type);
    line(std::string("palette: ") + (type == KEP_TYPE_PALETTE ? "yes" : "no"));
    if (m.hasIcc) {
        // The description comes from the file, so it goes through Printable; an empty one gets a
        // placeholder so that the byte count still reads well.
        std::string description = ProfileDescription(m.icc);
        line("ICC profile: " +
             (description.empty() ? std::string("(no description)") : Printable(description)) + ", " +
             std::to_string(m.icc.size()) + " bytes");
    }
    if (m.hasExif) {
        // An orientation of 0 means that the block gave none, and is worded so instead of shown as
        // a number.
        int32_t orientation = ExifOrientation(m.exif);
        line("EXIF: " + std::to_string(m.exif.size()) + " bytes, orientation " +
             (orientation ? std::to_string(orientation) : std::string("not given")));
    }
    if (m.orientation) line("orientation tag: " + std::to_string(m.orientation));
    if (m.hasXmp) line("XMP: " + std::to_string(m.xmp.size()) + " bytes");
    if (m.hasFrame) {
        const FflFrame &f = m.frame;
        // The delay is held in hundredths of a second, hence the factor: 5 shows as 50 ms.
        line("frame: " + std::to_string(f.width) + " x " + std::to_string(f.height) + " at " +
             std::to_string(f.left) + "," + std::to_string(f.top) + ", delay " +
             std::to_string(f.delay * 10) + " ms, disposal " + std::to_string(f.disposal));
    }
    // Keys are escaped as well as values: a newline inside either shows as \x0a and cannot start a
    // line that looks like one of ours.
    for (const auto &entry : m.texts) line("text " + Printable(entry.first) + ": " + Printable(entry.second));
    // The coded texts of formats that hold no keyed ones.
    if (m.texts.empty())
        for (int i = 0; i < 4; ++i)
            if (!m.legacyTexts[i].empty())
                line(std::string(kLegacyNames[i]) + ": " + Printable(m.legacyTexts[i]));
    size_t at = 0;
    // Splits at newlines and skips empty items, so "a\n\nb" gives two lines. Without a final
    // newline, `end` becomes the size and the step past it ends the loop.
    while (at < m.dropped.size()) {
        size_t end = m.dropped.find('\n', at);
        if (end == std::string::npos) end = m.dropped.size();
        if (end > at) line(m.dropped.substr(at, end - at));
        at = end + 1;
    }
    return text;
}

}  // namespace

// Document-wide lines come first, then those of each page held, in order.
std::string DescribeDocument(const Document &document, const Format &format, const std::string &name) {
    std::string text = name + "\n";
    text += "  format: " + std::string(format.name) + "\n";
    // Tests the document's own page count, not the pages held: the count can still be shown when a
    // single page was read and gets no heading below.
    if (document.pageCount > 1) text += "  pages: " + std::to_string(document.pageCount) + "\n";
    // A negative count prints nothing, and 0 means endless repetition.
    if (document.loopCount >= 0)
        text += "  loops: " +
                (document.loopCount == 0 ? std::string("for ever") : std::to_string(document.loopCount)) +
                "\n";
    for (size_t i = 0; i < document.pages.size(); ++i) {
        if (document.pages.size() > 1) {
            // firstPage and the index both count from 0 while people count from 1: firstPage 0 and
            // index 1 give "page 2". The lines below are indented two further to sit under this
            // heading.
            text += "  page " + std::to_string(document.firstPage + static_cast<int32_t>(i) + 1) + ":\n";
            text += PageLines(document.pages[i], "    ");
        } else {
            text += PageLines(document.pages[i], "  ");
        }
    }
    text.pop_back();  // the reporter ends the note's last line
    return text;
}

}  // namespace tool
