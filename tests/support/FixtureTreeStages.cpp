/*
 * Collects characters per thread until FINISH arrives, then cuts the text into words, builds one
 * tree from them and forwards it with FINISH chained behind. CHAR items and items of other kinds
 * are disposed of here, whereas FINISH is passed on.
 */
#include "tests/support/FixtureTreeStages.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataPhoneStr.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTPhoneSeam.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::testsupport {
namespace {

namespace MD = MIRTData;
using MIRTMem::MemKind;

// Outlives a single run: a test that stops before FINISH must call ResetTreeStages, or the
// leftover text starts the next one.
thread_local std::string text;

// Sends the tree of the words (phone strings of the own alphabet), then the FINISH item.
void SendTree(InstanceContext* ctx, ChannelRecord* channel, StageId from, const std::vector<std::string>& phones,
              MD::Item* finish) {
    MD::Item* tree = nullptr;
    MD::NewItem(ctx, MemKind::dynamic, tree);
    tree->kind = MD::ItemKind::TREE;
    MD::NewTreeNode(ctx, MemKind::dynamic, 1, {}, tree->data.tree);
    MD::TreeNode* head = nullptr;
    MD::TreeNode* tail = nullptr;
    for (const std::string& p : phones) {
        MD::AddNewTreeNode(ctx, MemKind::dynamic, head, tail, true, 2, {});
        tail->mark = 1;
        MD::PhoneEle* last = nullptr;
        MD::PhoneStringToPhoneList(ctx, MemKind::dynamic, MD::VoiceOf(channel->voice), p, MIRTPhoneSeam::kKindOwn,
                                   tail->phones, last);
    }
    // For empty or all-blank text head is still null, so the root goes out without children.
    tree->data.tree->child = head;
    tree->next = finish;
    finish->next = nullptr;
    MIRTApplic::ForwardAfter(ctx, channel, from, tree);
}

}  // namespace

void PhoneTextStep(InstanceContext* ctx, ChannelRecord* channel, MD::Item* item) {
    if (item->kind == MD::ItemKind::CHAR) {
        text += static_cast<char>(item->data.ch);
    } else if (item->kind == MD::ItemKind::FINISH) {
        // Empties the collected text before the fatal branch too, so a halted run leaves nothing
        // for the next.
        const std::string all = std::exchange(text, {});
        if (all == "!fatal") {
            MD::DisposeItem(ctx, item);
            MIRTOS::Halt(ctx, MIRTErr::kInternal, "front end fails");
        }
        std::vector<std::string> phones;
        std::size_t start = 0;
        while (start < all.size()) {
            // The last word has no blank after it, so the end is clamped to the text's size. For
            // "ab  c" the second blank gives an empty stretch, which is skipped, leaving "ab" and
            // "c".
            std::size_t end = std::min(all.find(' ', start), all.size());
            if (end > start) phones.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        // Returns here because FINISH now belongs to the forwarded chain and must not reach the
        // disposal below.
        return SendTree(ctx, channel, 2, phones, item);
    }
    MD::DisposeItem(ctx, item);
}

void ResetTreeStages() { text.clear(); }

}  // namespace mirt::testsupport
