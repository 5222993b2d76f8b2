// zbar over a test kit frame, for the peer programs that set their pass marks: the symbologies
// named switched on alone, each symbol found handed to a callback until it answers true.
// Header-only: only the programs that link zbar include it.
#pragma once

#include <zbar.h>

#include <initializer_list>

#include "support/frame.h"

namespace testkit {

template <typename OnSymbol>
bool ZbarScan(const Frame &f, std::initializer_list<zbar::zbar_symbol_type_t> types, OnSymbol onSymbol) {
    zbar::zbar_image_scanner_t *scanner = zbar::zbar_image_scanner_create();
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    for (zbar::zbar_symbol_type_t t : types) zbar::zbar_image_scanner_set_config(scanner, t, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_t *image = zbar::zbar_image_create();
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, static_cast<unsigned>(f.width), static_cast<unsigned>(f.height));
    zbar::zbar_image_set_data(image, f.pixels.data(), f.pixels.size(), nullptr);
    bool found = false;
    if (zbar::zbar_scan_image(scanner, image) > 0) {
        for (const zbar::zbar_symbol_t *s = zbar::zbar_image_first_symbol(image); s != nullptr && !found;
             s = zbar::zbar_symbol_next(s)) {
            found = onSymbol(s);
        }
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    return found;
}

}  // namespace testkit
