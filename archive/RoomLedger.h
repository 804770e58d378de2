// The room an extraction plans for on its target's volume.
#pragma once

#include <cstdint>

#include "platform/Folders.h"
#include "platform/Seams.h"

// What the members and folders planned so far may take of the target's
// volume at most, against the room it had at the start. While they fit, no
// member can find the room short, in whatever order workers write them.
class RoomLedger {
public:
    void Measure(const OpenFolder& target)
    {
        VolumeRoom room;
        if (RoomOfVolume(target, &room)) {
            left_ = room.free;
            unit_ = room.unit;
        }
    }
    // Plans a member of `length` bytes (0 also for a folder); false once
    // what is planned may not fit.
    bool Plan(uint64_t length)
    {
        // Its bytes in whole units, a unit for its entry in its folder, and
        // some for the records of where its bytes lie.
        const uint64_t most = (length + unit_ - 1) / unit_ * unit_ + unit_ + length / 128;
        fits_ = fits_ && most <= left_;
        left_ -= fits_ ? most : 0;
        return fits_;
    }

private:
    // What the system tells, or the room a test gives.
    static bool RoomOfVolume(const OpenFolder& target, VolumeRoom* room)
    {
        const int64_t tested = seams::memberRoom.load();
        if (tested < 0)
            return RoomOf(target, room);
        room->free = static_cast<uint64_t>(tested);
        room->unit = 1;
        return !seams::roomUntold;
    }

    uint64_t left_ = UINT64_MAX;  // where the system does not tell
    uint64_t unit_ = 1;
    bool fits_ = true;
};
