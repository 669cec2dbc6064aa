// The one walk over a frame, written once and built into each kernel's
// file with that kernel's row (convert_pixels_*.cpp): the walk owns the
// addressing and the bottom-up flip, the row only converts. Built into
// the walk, a row's constants are loaded once a frame instead of once a
// row, and the call between them is gone. A kernel's file instantiates
// these with its row inside a function that has its instruction set and is
// flattened (FRAME2BMP_FLATTEN), so that the row is inlined there.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "convert/frame_format.h"

// Every call in the function inlined, and every call in what it inlines:
// the walk's, then the row's. The walk itself is written for no instruction
// set, so a row with one cannot be inlined into it except through this.
#define FRAME2BMP_FLATTEN __attribute__((flatten))

namespace frame2bmp::walk {

// One plane row: FRAME_WIDTH samples. Over the frame, plane row j of plane
// p is slot p * 144 + j; bitmap row b is slots 3b to 3b + 2.
constexpr std::size_t PLANE_ROWS = 3 * FRAME_HEIGHT;

// The in-place walk. Converting picture row i writes bitmap row 143 - i over
// three slots that hold other rows' samples, so the rows are converted in an
// order chosen here, at compile time, that lets most slots be read before
// they are written over; those still needed then are first copied aside
// to spare rows. Greedily, the next row converted is the one whose bitmap row
// covers the fewest slots still to be read: 140 of the 432 slots are copied
// aside, at most 54 held at once, rather than all 432 moved into place
// first. SPARE_ROWS bounds the plan; the walk keeps only the spare
// rows it uses.
constexpr std::size_t SPARE_ROWS = 64;

struct InPlaceStep {
    std::uint16_t row = 0;                     // the picture row converted
    std::array<std::uint16_t, 3> from{};       // Y, Cb, Cr: a slot, or PLANE_ROWS + a spare row
    std::uint16_t saves = 0;                   // slots copied aside first:
    std::array<std::uint16_t, 3> saveSlot{};   //   this slot
    std::array<std::uint16_t, 3> saveSpare{};  //   to this spare row
};

struct InPlaceWalk {
    std::array<InPlaceStep, FRAME_HEIGHT> steps{};
    std::size_t sparesUsed = 0;  // the most spare rows held at once
    bool complete = false;       // every row converted, every sample read where it was
};

constexpr std::size_t FirstSlot(std::size_t row) {
    return 3 * (FRAME_HEIGHT - 1 - row);
}

constexpr InPlaceWalk PlanInPlaceWalk() {
    InPlaceWalk walk;
    std::array<bool, FRAME_HEIGHT> converted{};
    std::array<bool, PLANE_ROWS> read{};
    std::array<int, PLANE_ROWS> spareOf{};  // where a slot's samples wait, or -1
    std::array<bool, SPARE_ROWS> spareBusy{};
    for (int& spare : spareOf) spare = -1;
    std::size_t busy = 0;
    for (InPlaceStep& step : walk.steps) {
        std::size_t best = FRAME_HEIGHT;
        std::size_t bestCost = 4;
        for (std::size_t row = 0; row < FRAME_HEIGHT; ++row) {
            if (converted[row]) continue;
            std::size_t cost = 0;
            for (std::size_t k = 0; k < 3; ++k)
                if (!read[FirstSlot(row) + k]) ++cost;
            if (cost < bestCost) {
                best = row;
                bestCost = cost;
            }
        }
        step.row = static_cast<std::uint16_t>(best);
        converted[best] = true;
        for (std::size_t plane = 0; plane < 3; ++plane) {
            const std::size_t slot = plane * FRAME_HEIGHT + best;
            if (slot >= FirstSlot(best) && slot < FirstSlot(best) + 3) return walk;  // overlaps
            step.from[plane] = static_cast<std::uint16_t>(
                spareOf[slot] < 0 ? slot : PLANE_ROWS + static_cast<std::size_t>(spareOf[slot]));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t slot = FirstSlot(best) + k;
            if (read[slot]) continue;
            std::size_t spare = 0;
            while (spare < SPARE_ROWS && spareBusy[spare]) ++spare;
            if (spare == SPARE_ROWS) return walk;  // incomplete
            spareBusy[spare] = true;
            spareOf[slot] = static_cast<int>(spare);
            step.saveSlot[step.saves] = static_cast<std::uint16_t>(slot);
            step.saveSpare[step.saves] = static_cast<std::uint16_t>(spare);
            ++step.saves;
            ++busy;
            read[slot] = true;  // its samples are safe aside
        }
        if (busy > walk.sparesUsed) walk.sparesUsed = busy;
        // This row's samples are read now; their spare rows are free again.
        for (std::size_t plane = 0; plane < 3; ++plane) {
            const std::size_t slot = plane * FRAME_HEIGHT + best;
            read[slot] = true;
            if (spareOf[slot] >= 0) {
                spareBusy[static_cast<std::size_t>(spareOf[slot])] = false;
                spareOf[slot] = -1;
                --busy;
            }
        }
    }
    walk.complete = true;
    return walk;
}
inline constexpr InPlaceWalk IN_PLACE_WALK = PlanInPlaceWalk();
static_assert(IN_PLACE_WALK.complete && IN_PLACE_WALK.sparesUsed <= SPARE_ROWS);

// Fills every byte of `pixels` from the three planes, one row at a time with
// ROW: the bitmap is bottom-up, so picture row i becomes bitmap row 143 - i.
template <auto ROW>
void ConvertFrame(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                  std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    const std::uint8_t* yPlane = planes.data();
    const std::uint8_t* cbPlane = yPlane + PLANE_SIZE;
    const std::uint8_t* crPlane = cbPlane + PLANE_SIZE;
    for (std::size_t row = 0; row < FRAME_HEIGHT; ++row) {
        const std::size_t first = row * FRAME_WIDTH;
        ROW(yPlane + first, cbPlane + first, crPlane + first, pixels.data() + (FRAME_HEIGHT - 1 - row) * ROW_BYTES);
    }
}

// The walk planned above: each step copies aside the slots its bitmap row
// covers that are still to be read, then converts its row with ROW from
// wherever the row's samples are, so that no row writes over samples it
// reads.
template <auto ROW>
void ConvertFrameInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    static_assert(ROW_BYTES == 3 * FRAME_WIDTH, "a bitmap row is as long as three plane rows");
    std::uint8_t spare[IN_PLACE_WALK.sparesUsed * FRAME_WIDTH];
    std::uint8_t* const slots = frame.data();
    const auto samples = [&](std::uint16_t from) -> const std::uint8_t* {
        return from < PLANE_ROWS ? slots + from * FRAME_WIDTH : spare + (from - PLANE_ROWS) * FRAME_WIDTH;
    };
    for (const InPlaceStep& step : IN_PLACE_WALK.steps) {
        for (std::size_t k = 0; k < step.saves; ++k) {
            std::memcpy(spare + step.saveSpare[k] * FRAME_WIDTH, slots + step.saveSlot[k] * FRAME_WIDTH, FRAME_WIDTH);
        }
        ROW(samples(step.from[0]), samples(step.from[1]), samples(step.from[2]),
            slots + FirstSlot(step.row) * FRAME_WIDTH);
    }
}

}  // namespace frame2bmp::walk
