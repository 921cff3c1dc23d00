/*
 * Renders the icon at a requested size by testing points against simple shapes, with no image
 * data. For each pixel icon_rgba asks sample for the colour at 16 points; sample picks a layer by
 * distance from the centre and from the two hands. Coordinates are fractions of the icon's width
 * with the origin at its centre, so the same drawing serves every size.
 */
#include "config/window_icon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavlo::config {
namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour rim{0.11, 0.49, 0.55};
constexpr Colour face{0.96, 0.97, 0.97};
constexpr Colour hands{0.07, 0.26, 0.30};

// Distance from point p to the segment a-b, all in units of the icon's width.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    // Clamping keeps the nearest point on the segment, which rounds the ends of the hands. The two
    // points must differ, or this divides by zero.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Hand from the centre towards the hour mark `hour`, `length` long.
double hand_distance(double x, double y, double hour, double length) {
    const double angle = hour / 12.0 * 2.0 * std::numbers::pi;
    // y grows downwards, so the cosine is negated: hour 0 points to (0, -length), straight up.
    return segment_distance(x, y, 0.0, 0.0, length * std::sin(angle), -length * std::cos(angle));
}

// The colour under one sample point (centred coordinates), or none outside the disc.
const Colour* sample(double x, double y) {
    const double r = std::hypot(x, y);
    if (r > 0.47) return nullptr;
    if (r > 0.38) return &rim;
    if (hand_distance(x, y, 10.0, 0.20) < 0.045 || hand_distance(x, y, 2.0, 0.29) < 0.035) return &hands;
    return &face;
}

}  // namespace

std::vector<std::uint8_t> icon_rgba(std::uint32_t size) {
    constexpr int grid = 4;  // samples per pixel and axis
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t col = 0; col < size; ++col) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < grid; ++sy) {
                for (int sx = 0; sx < grid; ++sx) {
                    const double x = (col + (sx + 0.5) / grid) / size - 0.5;
                    const double y = (row + (sy + 0.5) / grid) / size - 0.5;
                    if (const Colour* c = sample(x, y)) {
                        r += c->r, g += c->g, b += c->b, covered += 1;
                    }
                }
            }
            std::uint8_t* px = &pixels[(static_cast<std::size_t>(row) * size + col) * 4];
            if (covered > 0) {
                // Dividing by the covered samples, not all 16, keeps edge colours undarkened: with
                // 4 rim samples the pixel has the full rim colour and alpha 64.
                px[0] = static_cast<std::uint8_t>(std::lround(r / covered * 255));
                px[1] = static_cast<std::uint8_t>(std::lround(g / covered * 255));
                px[2] = static_cast<std::uint8_t>(std::lround(b / covered * 255));
            }
            px[3] = static_cast<std::uint8_t>(std::lround(covered / (grid * grid) * 255));
        }
    }
    return pixels;
}

}  // namespace tavlo::config
