// Writers of the generated benchmark inputs (see inputs.h): G-code lines, arcs and a
// mixed carving program, and HPGL, each made to the size a benchmark asks for.

#include "inputs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

namespace kervia::bench {
namespace {

const char* Name(Shape s) {
    switch (s) {
        case Shape::GcodeLines: return "lines";
        case Shape::GcodeArcs: return "arcs";
        case Shape::GcodeMixed: return "mixed";
        case Shape::HpglPolylines: return "hpgl-polylines";
        default: return "hpgl";
    }
}

// Line-dominated G-code: short feed moves with the occasional rapid and
// plunge, as CAM output looks.
void WriteLines(std::FILE* f, std::int64_t bytes) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> step(-2.0, 2.0);
    double x = 0, y = 0;
    std::int64_t written = std::fprintf(f, "%%\nG90 G21\nG0 Z5\n");
    for (std::int64_t n = 1; written < bytes; ++n) {
        if (n % 500 == 0) {
            written += std::fprintf(f, "G0 Z5\nG0 X%.3f Y%.3f\nG1 Z-1 F300\n", x, y);
            continue;
        }
        x += step(rng);
        y += step(rng);
        if (x < -500 || x > 500) x = 0;
        if (y < -500 || y > 500) y = 0;
        written += std::fprintf(f, "N%lld G1 X%.3f Y%.3f F1200\n", static_cast<long long>(n), x, y);
    }
    std::fprintf(f, "M30\n%%\n");
}

// Arc-dominated G-code: arcs of radius 1 to 50 mm, by radius and by centre.
void WriteArcs(std::FILE* f, std::int64_t bytes) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> radius(1.0, 50.0);
    std::uniform_real_distribution<double> turn(0.2, 1.5);
    std::int64_t written = std::fprintf(f, "G0 Z5\nG1 Z-1 F300\n");
    double x = 0, y = 0, a = 0;
    for (std::int64_t n = 1; written < bytes; ++n) {
        const double r = radius(rng);
        const double cx = x - r * std::cos(a), cy = y - r * std::sin(a);
        a += turn(rng);
        const double ex = cx + r * std::cos(a), ey = cy + r * std::sin(a);
        if (n % 2)
            written += std::fprintf(f, "G3 X%.4f Y%.4f R%.4f\n", ex, ey, r);
        else
            written += std::fprintf(f, "G3 X%.4f Y%.4f I%.4f J%.4f\n", ex, ey, cx - x, cy - y);
        x = ex;
        y = ey;
        if (std::fabs(x) > 2000 || std::fabs(y) > 2000) {
            written += std::fprintf(f, "G0 Z5\nG0 X0 Y0\nG1 Z-1\n");
            x = y = 0;
        }
    }
    std::fprintf(f, "M30\n");
}

// A carving program as CAM output for 2.5D work looks: contours cut as G1
// polylines with fillets and round features among them, 11.5 % of the
// motion statements G2/G3 arcs of radius 0.5 to 40 mm (half of them by I/J,
// half by R), and a rapid to the next contour every 40 statements or so.
void WriteMixed(std::FILE* f, std::int64_t bytes) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> radius(0.5, 40.0);
    std::uniform_real_distribution<double> sweep(0.5, 3.1);
    std::uniform_real_distribution<double> place(-300.0, 300.0);
    std::uniform_real_distribution<double> segment(0.2, 6.0);
    std::uniform_real_distribution<double> bend(-0.6, 0.6);
    std::int64_t written = std::fprintf(f, "%%\nG90 G21 G17\nG0 Z5\n");
    double x = 0, y = 0, heading = 0;
    bool ij = true;
    for (std::int64_t n = 0; written < bytes; ++n) {
        if (n % 40 == 0) {
            x = place(rng);
            y = place(rng);
            heading = 6.283185307179586 * unit(rng);
            written += std::fprintf(f, "G0 Z5\nG0 X%.4f Y%.4f\nG1 Z-1.5 F300\n", x, y);
            continue;
        }
        if (unit(rng) < 0.115) {
            // An arc leaving tangentially to the left (G3) or right (G2).
            const bool ccw = unit(rng) < 0.5;
            const double r = radius(rng), a = sweep(rng);
            const double side = ccw ? 1.5707963267948966 : -1.5707963267948966;
            const double cx = x + r * std::cos(heading + side), cy = y + r * std::sin(heading + side);
            const double start = std::atan2(y - cy, x - cx), end = ccw ? start + a : start - a;
            const double ex = cx + r * std::cos(end), ey = cy + r * std::sin(end);
            if (ij)
                written += std::fprintf(f, "%s X%.4f Y%.4f I%.4f J%.4f\n", ccw ? "G3" : "G2", ex, ey, cx - x, cy - y);
            else
                written += std::fprintf(f, "%s X%.4f Y%.4f R%.4f\n", ccw ? "G3" : "G2", ex, ey, r);
            ij = !ij;
            heading += ccw ? a : -a;
            x = ex;
            y = ey;
            continue;
        }
        heading += bend(rng);
        x += segment(rng) * std::cos(heading);
        y += segment(rng) * std::sin(heading);
        written += std::fprintf(f, "G1 X%.4f Y%.4f F1200\n", x, y);
    }
    std::fprintf(f, "G0 Z5\nM30\n%%\n");
}

// HPGL with one point per statement.
void WriteHpgl(std::FILE* f, std::int64_t bytes) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(-80, 80);
    int x = 0, y = 0;
    std::int64_t written = std::fprintf(f, "IN;SP1;PU0,0;\n");
    for (std::int64_t n = 1; written < bytes; ++n) {
        x += step(rng);
        y += step(rng);
        if (x < -40000 || x > 40000) x = 0;
        if (y < -40000 || y > 40000) y = 0;
        written += std::fprintf(f, n % 300 == 0 ? "PU%d,%d;\n" : "PD%d,%d;\n", x, y);
    }
    std::fprintf(f, "PU;SP0;\n");
}

// HPGL as drawing programs write it: a pen-up move to each path, then the
// path as one PD with about 40 points.
void WriteHpglPolylines(std::FILE* f, std::int64_t bytes) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> step(-80, 80);
    std::uniform_int_distribution<int> place(0, 16000);
    std::int64_t written = std::fprintf(f, "IN;PU;SP1;");
    while (written < bytes) {
        int x = place(rng), y = place(rng);
        written += std::fprintf(f, "PU%d,%d;PD", x, y);
        for (int i = 0; i < 40; ++i) {
            x += step(rng);
            y += step(rng);
            written += std::fprintf(f, i == 0 ? "%d,%d" : ",%d,%d", x, y);
        }
        written += std::fprintf(f, ";");
    }
    std::fprintf(f, "SP0;PU0,0;IN;\n");
}

}  // namespace

std::string Input(Shape shape, std::int64_t bytes) {
    const char* base = std::getenv("KERVIA_BENCH_DIR");
    const std::string dir = base ? base : "/tmp/kervia-bench";
    ::mkdir(dir.c_str(), 0777);
    const std::string path = dir + "/" + Name(shape) + "-" + std::to_string(bytes >> 20) + "M" +
                             (shape == Shape::HpglPoints || shape == Shape::HpglPolylines ? ".plt" : ".nc");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size >= bytes) return path;
    std::FILE* f = std::fopen((path + ".part").c_str(), "w");
    if (!f) return path;
    switch (shape) {
        case Shape::GcodeLines: WriteLines(f, bytes); break;
        case Shape::GcodeArcs: WriteArcs(f, bytes); break;
        case Shape::HpglPoints: WriteHpgl(f, bytes); break;
        case Shape::GcodeMixed: WriteMixed(f, bytes); break;
        case Shape::HpglPolylines: WriteHpglPolylines(f, bytes); break;
    }
    std::fclose(f);
    std::rename((path + ".part").c_str(), path.c_str());
    return path;
}

}  // namespace kervia::bench
