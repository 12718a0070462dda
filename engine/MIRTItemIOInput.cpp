// Item inputs: item files, binary or text, read item by item and pushed into a channel.
#include <cstring>

#include "engine/MIRTData.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTItemIOVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTItemIO {

using namespace MIRTData;

// ReadInputItem looks the reader up on each call for a binary file, so it has to be installed
// before the first read, not before the file is opened.
void SetBinaryItemReader(InstanceContext* ctx, BinaryItemReader reader) { ModVars(ctx).binaryReader = reader; }

// Tries the name as a binary file first and falls back to text. The record is put together in a
// local variable and moved to dynamic memory only after a file is open, so the failing return has
// no record to free.
void OpenItemInput(InstanceContext* ctx, ItemInputDescr*& input, std::string_view pathList, std::string_view name,
                   bool& ok, ModFiles::NameOrigin origin) {
    input = nullptr;
    ok = false;
    name = name.substr(0, name.find('\0'));
    pathList = pathList.substr(0, pathList.find('\0'));
    ItemInputDescr d{};
    MIRTBinFiles::HeaderTable fields;
    MIRTBinFiles::ClearHeaderFields(ctx, fields);
    int32_t dataOffset = 0;
    MIRTBinFiles::OpenBinFile(ctx, d.binFile, 0, pathList, name, fields, dataOffset, origin);
    if (d.binFile != nullptr) {
        char type[MIRTBinFiles::kFieldLen + 1] = {};
        MIRTBinFiles::GetHeaderField(ctx, fields, MIRTBinFiles::kFieldFileType, type, MIRTBinFiles::kFieldLen);
        if (View(type, MIRTBinFiles::kFieldLen) == "ITEM") {
            d.binary = true;
        } else {
            // A binary file of another type is closed and the same name is then tried as text, as
            // d.binary is still false.
            MIRTBinFiles::Close(ctx, d.binFile);
        }
    }
    if (!d.binary) {
        ModUnicode::TextEncoding encoding = ModUnicode::TextEncoding::UTF8NOBOM;
        MIRTOS::OpenTextReadInPath(ctx, d.textFile, pathList, name, encoding, origin);
        if (d.textFile == nullptr) return;
        // Without a byte-order mark item text is UTF-8: the writer puts out the
        // bytes of character items one item at a time, so such a file need not be
        // valid UTF-8 as a whole.
        if (d.textFile->encoding == ModUnicode::TextEncoding::ASCII_NATIVE) {
            d.textFile->encoding = ModUnicode::TextEncoding::UTF8NOBOM;
        }
    }
    d.active = true;
    void* p = nullptr;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, sizeof(ItemInputDescr));
    input = new (p) ItemInputDescr(d);
    ok = true;
}

// Text files are scanned until one item is complete; binary files are left to the installed
// reader. Once active turns false, every later call returns no item at once.
void ReadInputItem(InstanceContext* ctx, ItemInputDescr* input, ItemChannel* channel, Item*& item, bool& ok) {
    item = nullptr;
    ok = false;
    if (input == nullptr || !input->active || channel == nullptr) return;
    if (input->binary) {
        const BinaryItemReader reader = ModVars(ctx).binaryReader;
        if (reader == nullptr) {
            MIRTOS::WriteMsg(ctx, "*** warning: binary item files cannot be read\n");
            input->active = false;
        } else {
            // The reader sets the active flag of the input directly, and ok is taken from it
            // below.
            reader(ctx, channel, input, item, input->active);
        }
        ok = input->active;
        return;
    }
    // The file's own scanner has precedence over the channel's. An input whose ok flag is already
    // false yields no item, and that ends the file.
    ItemTextInput* in = input->scanner != nullptr ? input->scanner : channel->textInput;
    bool more = in != nullptr && in->ok;
    // Byte by byte: the scanner takes UTF-8 bytes, and item text need not be
    // valid UTF-8 as a whole (character items hold single bytes).
    while (more && item == nullptr) {
        char b = 0;
        ModUnicode::ReadByte(ctx, input->textFile, b);
        // When the bytes run out in the middle of an item, item is still nullptr, so the
        // unfinished part is not returned and the input becomes inactive.
        if (!ModUnicode::Done(ctx)) break;
        more = ScanAndParse(ctx, channel, *in, static_cast<uint8_t>(b), item);
    }
    input->active = item != nullptr;
    ok = input->active;
}

void CloseItemInput(InstanceContext* ctx, ItemInputDescr*& input) {
    if (input == nullptr) return;
    if (input->binFile != nullptr) MIRTBinFiles::Close(ctx, input->binFile);
    if (input->textFile != nullptr) MIRTOS::CloseTextFile(ctx, input->textFile);
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Deallocate(ctx, input, sizeof(ItemInputDescr));
    input = nullptr;
}

// Opens the file, marks the channel's input as busy, then reads and forwards one item at a time. A
// step that plays another item file comes back in here while the flag is set, and that inner call
// makes its own scanner.
void SynthesizeItemFileItems(InstanceContext* ctx, ItemChannel* channel, std::string_view name, StepProc step,
                             StageId next, bool& ok, ModFiles::NameOrigin origin) {
    ok = false;
    if (channel == nullptr || channel->voice == nullptr || channel->textInput == nullptr) return;
    ItemTextInput& shared = *channel->textInput;
    // The depth is counted in the channel's input even for files with their own scanner. The
    // outermost file sees 0 and the eighth sees 7, so a ninth nested file is refused.
    if (shared.fileDepth >= kMaxItemFileDepth) {
        MIRTOS::WriteMsg(ctx, "*** warning: item files nested more than %d deep; '%s' not read\n",
                         name.substr(0, name.find('\0')), {}, {}, kMaxItemFileDepth);
        return;
    }
    ItemInputDescr* input = nullptr;
    OpenItemInput(ctx, input, channel->dataPaths == nullptr ? std::string_view() : channel->dataPaths, name, ok,
                  origin);
    if (!ok) return;
    // A file read while the channel's input is in use scans with a state of
    // its own, so that its faults leave the outer text's input working.
    ItemTextInput* own = nullptr;
    if (shared.busy) {
        void* p = nullptr;
        MIRTMem::Select(ctx, MemKind::dynamic);
        MIRTMem::Allocate(ctx, p, sizeof(ItemTextInput));
        own = new (p) ItemTextInput{};
        // A value-initialised record has ok false, and ReadInputItem would then end the file
        // without reading a byte.
        own->ok = true;
        input->scanner = own;
    }
    // Keeps the earlier value because an inner file must leave the flag set for the outer one that
    // is still being read.
    const bool wasBusy = shared.busy;
    shared.busy = true;
    ++shared.fileDepth;
    // Undoes the depth and the busy flag and releases the file and scanner however the scope is
    // left, through the break, the normal end or an exception.
    struct Restore {
        InstanceContext* ctx;
        ItemTextInput& shared;
        bool wasBusy;
        ItemTextInput*& own;
        ItemInputDescr*& input;
        ~Restore() {
            --shared.fileDepth;
            shared.busy = wasBusy;
            CloseItemInput(ctx, input);
            if (own != nullptr) {
                // Queued symbols go first, since ClearQueue keeps their records for reuse and
                // FreeSpare then has to release those as well. The scanner itself is freed last.
                ClearQueue(ctx, *own);
                FreeSpare(ctx, *own);
                MIRTMem::Select(ctx, MemKind::dynamic);
                MIRTMem::Deallocate(ctx, own, sizeof(ItemTextInput));
            }
        }
    } restore{ctx, shared, wasBusy, own, input};
    // A separate flag drives the loop because the read that finds the end of the file sets it to
    // false, while ok has to go on saying that the file was opened.
    bool more = true;
    while (more) {
        Item* item = nullptr;
        ReadInputItem(ctx, input, channel, item, more);
        if (item != nullptr) {
            // A read may return a list of items, so every element is checked. Voices are switched
            // before the list is forwarded, and so before the step receives it.
            for (const Item* i = item; i != nullptr; i = i->next) ApplyVoiceCommands(ctx, channel, i);
            ForwardTo(ctx, channel, item, step, next);
        }
        // Tested after each read, so an abort during forwarding leaves the rest of the file
        // unread. The result is still ok, because the file was opened.
        if (channel->channel != nullptr && IsAborted(channel->channel)) break;
    }
    ok = true;
}

}  // namespace mirt::MIRTItemIO
