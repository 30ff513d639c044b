/*
 * Finds the PC font's file and turns its characters into the dot patterns that paintTextScreen
 * draws from. findPcFont asks fontconfig first, then tries two fixed folders. loadPcGlyphs renders
 * each character through SDL_ttf and packs its pixels into 16-bit rows, so the font file is no
 * longer needed once it returns.
 */
#include "window/pc_font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/cp437.h"
#include "window/sdl_ptrs.h"

namespace nebula {

namespace {

std::string fromFontconfig() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return {};
    std::string found;
    // An empty pattern matches every font, so the list is searched by file name and not by family.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    for (int i = 0; fonts != nullptr && i < fonts->nfont && found.empty(); ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            std::filesystem::path(reinterpret_cast<const char*>(file)).filename() == kPcFontFile) {
            // The text belongs to the font set, so it is copied before the set is destroyed.
            found = reinterpret_cast<const char*>(file);
        }
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

}  // namespace

std::string findPcFont() {
    // With an error code, a path that cannot be examined counts as missing instead of throwing.
    std::error_code error;
    if (std::string found = fromFontconfig(); !found.empty() && std::filesystem::exists(found, error)) {
        return found;
    }
    for (const char* folder : {"/usr/share/fonts/pc/", "/usr/share/fonts/truetype/pc/"}) {
        std::string path = std::string(folder) + kPcFontFile;
        if (std::filesystem::exists(path, error)) return path;
    }
    return {};
}

GlyphSet loadPcGlyphs(const std::string& path) {
    if (TTF_Init() != 0) throw std::runtime_error(TTF_GetError());
    // Declared before the font, so it is destroyed after it: the font must be closed before
    // TTF_Quit, also when an exception leaves early.
    struct Library {
        ~Library() { TTF_Quit(); }
    } library;
    struct Closer {
        void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
    };
    // The font is drawn for 16 pixels; at 72 dots an inch a point is a pixel.
    std::unique_ptr<TTF_Font, Closer> font(TTF_OpenFont(path.c_str(), kGlyphHeight));
    if (!font) throw std::runtime_error("cannot read the font " + path + ": " + TTF_GetError());
    TTF_SetFontHinting(font.get(), TTF_HINTING_MONO);
    GlyphSet glyphs{};
    for (int code = 1; code < 255; ++code) {
        if (code == ' ') continue;
        const char32_t cp = cp437ToUnicode(static_cast<std::uint8_t>(code));
        // A character the font lacks keeps the blank glyph it was given at the start.
        if (!TTF_GlyphIsProvided32(font.get(), cp)) continue;
        SdlSurface surface{TTF_RenderGlyph32_Solid(font.get(), cp, SDL_Color{255, 255, 255, 255})};
        if (!surface) continue;
        SDL_LockSurface(surface.get());
        // A larger surface is cut to the cell; with a smaller one the remaining dots stay blank.
        const int height = std::min(surface->h, kGlyphHeight);
        const int width = std::min(surface->w, kGlyphWidth);
        Glyph& glyph = glyphs[static_cast<std::size_t>(code)];
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by pitch, since SDL may pad them beyond the width.
            const auto* row =
                static_cast<const std::uint8_t*>(surface->pixels) + std::ptrdiff_t{y} * surface->pitch;
            for (int x = 0; x < width; ++x) {
                auto& bits = glyph[static_cast<std::size_t>(y)];
                // The solid rendering has one byte a pixel, 0 for background. x = 0 sets bit 8 and
                // x = 8 sets bit 0, the order glyphDot reads.
                if (row[x] != 0) bits = static_cast<std::uint16_t>(bits | 1u << (kGlyphWidth - 1 - x));
            }
        }
        SDL_UnlockSurface(surface.get());
    }
    return glyphs;
}

}  // namespace nebula
