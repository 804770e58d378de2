// The save's readers: runs of small files, one folder's at a time, read into
// buffers of their own ahead of the writer.
#include "DiskReaders.h"

#include "platform/FolderTrail.h"

namespace {

// A run fills at most one buffer.
constexpr size_t kSlotSize = 1024 * 1024;
// Buffers per reader: one being filled while the writer empties another.
constexpr unsigned kSlotsPerReader = 2;

}  // namespace

DiskReaders::DiskReaders(const CREZDir& root, const std::string& folder, unsigned threads) : plan_(kSlotSize)
{
    Plan(root, folder);
    EndRun();
    // The runs are made while planning; the readers start on them once
    // every item is in place.
    std::vector<OrderedWork::Run> planned;
    planned.swap(planned_);
    bool any = false;
    for (const OrderedWork::Run& run : planned)
        any = any || run.buffered;
    if (!any)
        return;  // nothing from a folder: the writer copies everything
    const unsigned slots = threads * kSlotsPerReader;
    for (unsigned s = 0; s < slots; ++s)
        slots_.emplace_back(new uint8_t[kSlotSize]);
    work_.reset(new OrderedWork(threads, slots, [this](OrderedWork::Worker& worker, const OrderedWork::Run& run) {
        Read(worker, run);
    }));
    for (const OrderedWork::Run& run : planned)
        work_->Add(run);
    work_->Finish();
}

DiskReaders::~DiskReaders() = default;

// A run goes on over the files the writer copies itself and from one
// folder into the next: the readers keep as far ahead of the writer as
// their buffers hold, not a folder's small files only.
void DiskReaders::Plan(const CREZDir& dir, const std::string& folder)
{
    folders_.push_back(folder);
    const uint32_t folderNumber = static_cast<uint32_t>(folders_.size() - 1);
    for (const CREZFile* file : dir.files) {
        Item item;
        item.file = file;
        item.folder = folderNumber;
        item.read = file->data.from == FileContents::From::Disk && file->length < kSmallFileBelow;
        const uint64_t length = item.read ? file->length : 0;
        if (!plan_.Empty() && !plan_.Takes(length))
            EndRun();
        plan_.Add(length);
        items_.push_back(item);
        buffered_ = buffered_ || item.read;
    }
    for (const CREZDir* sub : dir.dirs)
        Plan(*sub, CREZ::Copier::SubFolderPath(folder, *sub));
}

void DiskReaders::EndRun()
{
    OrderedWork::Run run = plan_.End();
    if (run.end == run.begin)
        return;
    run.buffered = buffered_;
    buffered_ = false;
    items_[run.end - 1].endsRun = true;
    planned_.push_back(run);
}

void DiskReaders::Read(OrderedWork::Worker& worker, const OrderedWork::Run& run)
{
    uint8_t* into = run.buffered ? slots_[worker.slot].get() : nullptr;
    // A folder is looked up once for all its files in the run.
    FolderTrail folder;
    for (size_t i = run.begin; i < run.end; ++i) {
        Item& item = items_[i];
        if (item.read) {
            if (folder.Path() != folders_[item.folder])
                folder.Reach(folders_[item.folder]);
            item.bytes = into;
            item.result = CREZ::Copier::ReadFromDisk(*item.file, folder, into);
            into += item.file->length;
        }
        worker.Done(i);
        // The save stops at the first file it cannot store: the rest of the
        // run would never be taken.
        if (item.read && item.result != CREZ::Copier::Result::Copied)
            return;
    }
}

bool DiskReaders::Take(size_t n, CREZ::Copier::Result* result, const uint8_t** bytes)
{
    const Item& item = items_[n];
    if (!work_ || !item.read)
        return false;
    *result = work_->Wait(n) ? item.result : CREZ::Copier::Result::Unreadable;
    *bytes = item.bytes;
    return true;
}
