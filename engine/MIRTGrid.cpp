/*
 * Keeps a time grid: an ordered axis of elements, an ordered list of layers, and objects that each
 * span from a start element to an end element within one layer. An object is linked into two
 * lists, that of its start element and that of its layer, while its end element only counts it.
 * Order is decided by comparing position numbers, so these must ascend along the axis and the
 * layers; insertion and cleanup renumber them when needed. Objects carry one typed data pointer,
 * which the grid's disposeProc releases unless a Take call has removed it. Axis elements stay
 * until RemoveEmptyAxisEles finds them unused or the grid is disposed of.
 */
#include "engine/MIRTGrid.h"

#include <string>
#include <string_view>
#include <type_traits>

#include "engine/MIRTGridData.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTGrid {

using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::SampledData;
using MIRTMem::MemKind;

namespace {

// The module keeps no state of its own; the type exists for the registration in Init.
struct Vars {
    int32_t unused;
};

template <class T>
T* NewRec(InstanceContext* ctx) {
    return MIRTMem::NewRecord<T>(ctx, MemKind::dynamic);
}

template <class T>
void FreeRec(InstanceContext* ctx, T*& p) {
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, p);
}

// Links a new record after p in the list that ends at last and gives it a
// position: 100 after the last one, else one after p, renumbering the
// following records 100 apart when that meets the next position.
template <class T>
T* InsertAfter(InstanceContext* ctx, Grid* grid, T* Grid::*lastField, T* p) {
    // A grid always has a last element and a last layer after NewGrid, so this catches missing
    // arguments; callers must expect nullptr.
    if (grid == nullptr || p == nullptr || grid->*lastField == nullptr) {
        MIRTOS::TraceMsg(ctx, "InsertAxisEle: empty grid or prevAxisEle or lastEle\n");
        return nullptr;
    }
    // A reference into the grid, so that assigning last below moves the grid's own end pointer.
    T*& last = grid->*lastField;
    T* rec = NewRec<T>(ctx);
    // A new layer gets the first axis element in all three places, as the first layer does in
    // NewGrid.
    if constexpr (std::is_same_v<T, GridLayer>) {
        rec->pos1 = grid->first;
        rec->pos2 = grid->first;
        rec->cursor = grid->first;
    }
    rec->previous = p;
    rec->next = p->next;
    p->next = rec;
    if (rec->next == nullptr) {
        last = rec;
        rec->position = p->position + kPositionStep;
        return rec;
    }
    rec->next->previous = rec;
    rec->position = p->position + 1;
    // Positions must stay strictly ascending. With 100 and 200, an insert after 100 gets 101. A
    // second insert after 100 also gets 101 and meets the earlier one, so that becomes 201 and the
    // old 200 becomes 301. Everything up to the new record keeps its number.
    if (rec->position >= rec->next->position) {
        for (T* q = rec->next; q != nullptr; q = q->next) q->position = q->previous->position + kPositionStep;
    }
    return rec;
}

// Layers point at axis elements without being counted there, so all of them are searched before an
// element is freed.
bool HeldByLayer(const Grid* grid, const GridAxisEle* ele) {
    for (const GridLayer* l = grid->firstLayer; l != nullptr; l = l->next) {
        if (l->pos1 == ele || l->pos2 == ele || l->cursor == ele) return true;
    }
    return false;
}

void TraceObject(InstanceContext* ctx, std::string_view fmt, const GridLayer* layer, const GridAxisEle* start,
                 const GridAxisEle* end) {
    MIRTOS::TraceMsg(ctx, fmt, std::to_string(layer->position), std::to_string(start->position),
                     std::to_string(end->position));
}

// Makes the object and links it into its start element's list (ascending
// layer number) and its layer (ascending start). Each search starts at the
// object made last when that lies before the new one in the same list.
GridObj* CreateGridObj(InstanceContext* ctx, Grid* grid, GridLayer* layer, GridAxisEle* start, GridAxisEle* end) {
    GridObj* hint = grid->lastMade;
    // Cleared before the checks, so a refused object leaves no hint; it is set again only on
    // success.
    grid->lastMade = nullptr;

    GridObj* startPrev = nullptr;
    // The hint serves only if it is in the same start list and strictly before the new layer;
    // otherwise the search begins at the head of the list.
    if (hint != nullptr && hint->start == start && hint->layer->position < layer->position) startPrev = hint;
    for (GridObj* o = startPrev != nullptr ? startPrev->nextAtStart : start->firstObject;
         o != nullptr && o->layer->position < layer->position; o = o->nextAtStart) {
        startPrev = o;
    }

    // The same shortcut for the layer's list. After the loop, layerPrev is the last object
    // starting before the new one and layerNext the first starting at or after it.
    GridObj* layerPrev = nullptr;
    if (hint != nullptr && hint->layer == layer && hint->start->position < start->position) layerPrev = hint;
    GridObj* layerNext = layerPrev != nullptr ? layerPrev->next : layer->firstObject;
    while (layerNext != nullptr && layerNext->start->position < start->position) {
        layerPrev = layerNext;
        layerNext = layerNext->next;
    }

    // The layer is sorted and free of overlaps, so checking the two neighbours is enough. Touching
    // is allowed: 0 to 100 may be followed by 100 to 200, since 100 > 100 is false. A second
    // object with the same start is refused, because it appears as layerNext. These checks come
    // before anything is allocated or linked, so a refusal needs no undoing.
    if ((layerPrev != nullptr && layerPrev->end->position > start->position) ||
        (layerNext != nullptr && layerNext->start->position < end->position)) {
        TraceObject(ctx, "CreateGridObj: an overlapping object %s/%s/%s already exists\n", layer, start, end);
        return nullptr;
    }
    // An object needs a positive length; start and end may not be the same element.
    if (start->position >= end->position) {
        TraceObject(ctx, "CreateGridObj: endTime <= startTime in object %s/%s/%s\n", layer, start, end);
        return nullptr;
    }

    GridObj* obj = NewRec<GridObj>(ctx);
    obj->layer = layer;
    obj->start = start;
    obj->end = end;
    obj->flag = false;
    obj->dataType = GridDataType::none;
    obj->data = nullptr;

    // Links the object into the start element's list; without a predecessor it becomes the head.
    obj->prevAtStart = startPrev;
    obj->nextAtStart = startPrev != nullptr ? startPrev->nextAtStart : start->firstObject;
    if (obj->nextAtStart != nullptr) obj->nextAtStart->prevAtStart = obj;
    if (startPrev != nullptr) {
        startPrev->nextAtStart = obj;
    } else {
        start->firstObject = obj;
    }

    // Links it into the layer's list between the two neighbours found above.
    obj->previous = layerPrev;
    obj->next = layerNext;
    if (layerNext != nullptr) layerNext->previous = obj;
    if (layerPrev != nullptr) {
        layerPrev->next = obj;
    } else {
        layer->firstObject = obj;
    }

    // The end element has no list of the objects ending there; this count alone keeps
    // RemoveEmptyAxisEles from freeing it.
    end->count += 1;
    grid->lastMade = obj;
    return obj;
}

// The type is reset along with the pointer, so a second call does not pass the same data to
// disposeProc again. Without a disposeProc the data is merely dropped from the object.
void FreeObjectData(InstanceContext* ctx, const Grid* grid, GridObj* obj) {
    if (obj->dataType != GridDataType::none && grid->disposeProc != nullptr) {
        grid->disposeProc(ctx, obj->dataType, obj->data);
    }
    obj->dataType = GridDataType::none;
    obj->data = nullptr;
}

// data := the object's data when it has the type (taken from it when take),
// else nullptr with the trace.
template <class T>
void GetData(InstanceContext* ctx, GridObj* obj, GridDataType type, std::string_view trace, bool take, T*& data) {
    // Cleared first, so a missing object or a wrong type leaves nullptr in data. Only the wrong
    // type is traced.
    data = nullptr;
    if (obj == nullptr) return;
    if (obj->dataType != type) {
        MIRTOS::TraceMsg(ctx, trace);
        return;
    }
    data = static_cast<T*>(obj->data);
    // Taking hands the data to the caller: with the type back at none, disposing of the object no
    // longer releases it.
    if (take) {
        obj->dataType = GridDataType::none;
        obj->data = nullptr;
    }
}

// Stores over whatever the object held without calling disposeProc; a caller that replaces data
// must take or release the old data itself.
void SetData(GridObj* obj, GridDataType type, void* data) {
    if (obj == nullptr) return;
    obj->dataType = type;
    obj->data = data;
}

constexpr std::string_view kNotItem = "grid object is not of type item data\n";
constexpr std::string_view kNotCommand = "grid object is not of type command data\n";
constexpr std::string_view kNotSampled = "grid object is not of type sampled data\n";

}  // namespace

void Init(InstanceContext* ctx) {
    // When the registration gives false, the rest of the initialisation is skipped.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTGrid)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTGridData::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTGrid", &m2_defs::EmptyTermination);
}

// --- grids and layers ------------------------------------------------------------

void NewGrid(InstanceContext* ctx, DisposeProc disposeProc, Grid*& grid) {
    grid = NewRec<Grid>(ctx);
    grid->disposeProc = disposeProc;
    // The grid starts with one axis element and one layer, so first and last are set from the
    // beginning, as InsertAfter requires.
    GridAxisEle* ele = NewRec<GridAxisEle>(ctx);
    grid->first = ele;
    grid->last = ele;
    GridLayer* layer = NewRec<GridLayer>(ctx);
    layer->pos1 = ele;
    layer->pos2 = ele;
    layer->cursor = ele;
    grid->firstLayer = layer;
    grid->lastLayer = layer;
}

// The channel is not used; the result is the same as from NewGrid.
void NewChannelGrid(InstanceContext* ctx, ChannelRecord*, DisposeProc disposeProc, Grid*& grid) {
    NewGrid(ctx, disposeProc, grid);
}

void DisposeGrid(InstanceContext* ctx, Grid*& grid) {
    if (grid == nullptr) return;
    // Each object is in exactly one layer list, so walking the layers reaches them all once. The
    // start lists need no unlinking because the axis is freed right after.
    for (GridLayer* layer = grid->firstLayer; layer != nullptr;) {
        for (GridObj* obj = layer->firstObject; obj != nullptr;) {
            GridObj* next = obj->next;
            FreeObjectData(ctx, grid, obj);
            FreeRec(ctx, obj);
            obj = next;
        }
        GridLayer* next = layer->next;
        FreeRec(ctx, layer);
        layer = next;
    }
    for (GridAxisEle* ele = grid->first; ele != nullptr;) {
        GridAxisEle* next = ele->next;
        FreeRec(ctx, ele);
        ele = next;
    }
    FreeRec(ctx, grid);
}

void DisposeChannelGrid(InstanceContext* ctx, ChannelRecord*, Grid*& grid) { DisposeGrid(ctx, grid); }

// The new layer goes to the end and so has the highest number. With flag set, FindObjectInRange
// accepts its objects whichever layer it is asked for.
void NewLayer(InstanceContext* ctx, Grid* grid, bool flag, GridLayer*& layer) {
    layer = nullptr;
    if (grid == nullptr) return;
    layer = InsertAfter(ctx, grid, &Grid::lastLayer, grid->lastLayer);
    if (layer != nullptr) layer->flag = flag;
}

// --- the axis ------------------------------------------------------------------------

GridAxisEle* InsertAxisEleAfter(InstanceContext* ctx, Grid* grid, GridAxisEle* ele) {
    return InsertAfter(ctx, grid, &Grid::last, ele);
}

// Separates what ends at ele from what starts there. With A from 0 to 100 and B from 100 to 200, A
// still ends at 100, while B now starts at the new element 101, leaving room between them. Layer
// positions stay on the old element. If the insertion fails, newEle is nullptr and no object
// moves.
void SplitAxisEle(InstanceContext* ctx, Grid* grid, GridAxisEle* ele, GridAxisEle*& oldEle, GridAxisEle*& newEle) {
    oldEle = ele;
    newEle = InsertAxisEleAfter(ctx, grid, ele);
    if (newEle == nullptr) return;
    newEle->firstObject = ele->firstObject;
    ele->firstObject = nullptr;
    for (GridObj* o = newEle->firstObject; o != nullptr; o = o->nextAtStart) o->start = newEle;
}

void RemoveEmptyAxisEles(InstanceContext* ctx, Grid* grid, GridAxisEle* uptoEle) {
    // The first element is never removed, so each candidate below has a predecessor. uptoEle
    // itself is kept too; with nullptr the walk runs to the end of the axis.
    if (grid == nullptr || grid->first == nullptr || uptoEle == grid->first) return;
    for (GridAxisEle* ele = grid->first->next; ele != nullptr && ele != uptoEle;) {
        GridAxisEle* next = ele->next;
        // An element may go only when no object starts there, none ends there and no layer points
        // to it; otherwise a pointer to freed memory would remain.
        if (ele->firstObject == nullptr && ele->count == 0 && !HeldByLayer(grid, ele)) {
            ele->previous->next = next;
            if (next != nullptr) {
                next->previous = ele->previous;
            } else {
                grid->last = ele->previous;
            }
            FreeRec(ctx, ele);
        }
        ele = next;
    }
    const GridAxisEle* second = grid->first->next;
    // Appending raises the numbers by 100 each time, so they are restarted from 0 (0, 100, 200 and
    // so on) when only two elements are left or the second has passed the limit. The order does
    // not change, so comparisons give the same results as before.
    if (second != nullptr && (second == grid->last || second->position > kRenumberAbove)) {
        int64_t position = 0;
        for (GridAxisEle* ele = grid->first; ele != nullptr; ele = ele->next) {
            ele->position = position;
            position += kPositionStep;
        }
    }
}

// --- objects ---------------------------------------------------------------------------

void AppendObject(InstanceContext* ctx, Grid* grid, GridLayer* layer, GridObj*& obj) {
    obj = nullptr;
    if (grid == nullptr || layer == nullptr) return;
    // The object begins where the axis ends now and extends the axis by one element. Objects
    // appended in turn therefore follow each other in time, even on different layers.
    GridAxisEle* start = grid->last;
    GridAxisEle* end = InsertAxisEleAfter(ctx, grid, start);
    if (end != nullptr) obj = CreateGridObj(ctx, grid, layer, start, end);
}

void NewObject(InstanceContext* ctx, Grid* grid, GridLayer* layer, GridAxisEle* start, GridAxisEle* end,
               GridObj*& obj) {
    // Both elements should come from this grid's axis, since positions of different grids cannot
    // be compared.
    obj = nullptr;
    if (grid == nullptr || layer == nullptr || start == nullptr || end == nullptr) return;
    obj = CreateGridObj(ctx, grid, layer, start, end);
}

void DisposeObject(InstanceContext* ctx, Grid* grid, GridObj*& obj) {
    if (grid == nullptr || obj == nullptr) return;
    // CreateGridObj reads the fields of lastMade, so it must not be left pointing at a freed
    // object.
    if (grid->lastMade == obj) grid->lastMade = nullptr;
    FreeObjectData(ctx, grid, obj);
    // Unlinks from the layer's list and then from the start element's; an object without a
    // predecessor is the head, so the head pointer moves on.
    if (obj->previous != nullptr) {
        obj->previous->next = obj->next;
    } else {
        obj->layer->firstObject = obj->next;
    }
    if (obj->next != nullptr) obj->next->previous = obj->previous;
    if (obj->prevAtStart != nullptr) {
        obj->prevAtStart->nextAtStart = obj->nextAtStart;
    } else {
        obj->start->firstObject = obj->nextAtStart;
    }
    if (obj->nextAtStart != nullptr) obj->nextAtStart->prevAtStart = obj->prevAtStart;
    // Undoes the count made on creation. Both axis elements stay, and RemoveEmptyAxisEles can free
    // them once nothing else uses them.
    obj->end->count -= 1;
    FreeRec(ctx, obj);
}

// --- walking and searching ----------------------------------------------------------------

GridAxisEle* Next(InstanceContext*, GridAxisEle* ele) { return ele != nullptr ? ele->next : nullptr; }
GridLayer* Next(InstanceContext*, GridLayer* layer) { return layer != nullptr ? layer->next : nullptr; }
GridObj* Next(InstanceContext*, GridObj* obj) { return obj != nullptr ? obj->next : nullptr; }

namespace {

// Skips elements where nothing starts, such as those that serve only as an end.
GridObj* FirstObjectFrom(GridAxisEle* ele) {
    for (; ele != nullptr; ele = ele->next) {
        if (ele->firstObject != nullptr) return ele->firstObject;
    }
    return nullptr;
}

}  // namespace

GridObj* FirstObject(InstanceContext*, Grid* grid) { return grid != nullptr ? FirstObjectFrom(grid->first) : nullptr; }

// Together with FirstObject this visits the objects of all layers by start and, at the same start,
// by ascending layer number.
GridObj* NextObject(InstanceContext*, GridObj* obj) {
    if (obj == nullptr) return nullptr;
    if (obj->nextAtStart != nullptr) return obj->nextAtStart;
    return FirstObjectFrom(obj->start->next);
}

// The range takes in from but not to, and only the start of an object counts: one that began
// earlier and reaches into the range is not found.
GridObj* FindObjectInRange(InstanceContext*, GridLayer* layer, GridAxisEle* from, GridAxisEle* to) {
    if (layer == nullptr) return nullptr;
    // An end that is not reached (nullptr or before from) lets the search run to the end of the axis.
    for (GridAxisEle* ele = from; ele != nullptr && ele != to; ele = ele->next) {
        for (GridObj* o = ele->firstObject; o != nullptr; o = o->nextAtStart) {
            if (o->layer == layer || o->layer->flag) return o;
        }
    }
    return nullptr;
}

// Relies on the layer's ascending starts, so the first match is the nearest. With objects from 0
// to 200 and 200 to 300, an element at 100 gives the second, although the first covers it.
GridObj* FindLayerObjectFrom(InstanceContext* ctx, GridLayer* layer, GridAxisEle* ele) {
    if (layer == nullptr || ele == nullptr) return nullptr;
    for (GridObj* o = layer->firstObject; o != nullptr; o = o->next) {
        if (IsNotAfter(ctx, ele, o->start)) return o;
    }
    return nullptr;
}

GridLayer* GetObjLayer(InstanceContext*, GridObj* obj) { return obj != nullptr ? obj->layer : nullptr; }
GridAxisEle* GetObjStart(InstanceContext*, GridObj* obj) { return obj != nullptr ? obj->start : nullptr; }
GridAxisEle* GetObjEnd(InstanceContext*, GridObj* obj) { return obj != nullptr ? obj->end : nullptr; }

// True for equal positions. A nullptr on either side gives false, so a false result does not prove
// that a comes after b.
bool IsNotAfter(InstanceContext*, const GridAxisEle* a, const GridAxisEle* b) {
    return a != nullptr && b != nullptr && a->position <= b->position;
}

// --- layer fields ---------------------------------------------------------------------------

void SetLayerPos1(InstanceContext*, GridLayer* layer, GridAxisEle* ele) {
    // The element set here is protected from RemoveEmptyAxisEles until another value replaces it;
    // nullptr holds nothing. The same goes for pos2 and the cursor.
    if (layer != nullptr) layer->pos1 = ele;
}

void SetLayerPos2(InstanceContext*, GridLayer* layer, GridAxisEle* ele) {
    if (layer != nullptr) layer->pos2 = ele;
}

void SetLayerCursor(InstanceContext*, GridLayer* layer, GridAxisEle* ele) {
    if (layer != nullptr) layer->cursor = ele;
}

GridAxisEle* GetLayerCursor(InstanceContext*, GridLayer* layer) { return layer != nullptr ? layer->cursor : nullptr; }

// All three outputs are written in each case, with nullptr for a missing layer.
void GetLayerPositions(InstanceContext*, GridLayer* layer, GridAxisEle*& pos1, GridAxisEle*& pos2,
                       GridAxisEle*& cursor) {
    pos1 = layer != nullptr ? layer->pos1 : nullptr;
    pos2 = layer != nullptr ? layer->pos2 : nullptr;
    cursor = layer != nullptr ? layer->cursor : nullptr;
}

// The value is stored uninterpreted, and DisposeGrid does not release anything it may refer to.
void SetLayerData(InstanceContext*, GridLayer* layer, uintptr_t value) {
    if (layer != nullptr) layer->data = value;
}

// --- object data ------------------------------------------------------------------------------

GridDataType GetObjDataType(InstanceContext*, GridObj* obj) {
    return obj != nullptr ? obj->dataType : GridDataType::none;
}

void SetItem(InstanceContext*, GridObj* obj, Item* item) { SetData(obj, GridDataType::item, item); }

void SetCommand(InstanceContext* ctx, GridObj* obj, CommandRec* cmd) {
    if (obj == nullptr) return;
    // The trace does not stop the call: cmd is stored even when it heads a list.
    if (cmd != nullptr && cmd->next != nullptr) {
        MIRTOS::TraceMsg(ctx, "MIRTGrid.SetCommand: only single commands allowed, no lists\n");
    }
    SetData(obj, GridDataType::command, cmd);
}

void SetSampledData(InstanceContext*, GridObj* obj, SampledData* block) {
    SetData(obj, GridDataType::sampledData, block);
}

// The item still belongs to the object and is released with it; use TakeItem to keep it longer.
void GetItem(InstanceContext* ctx, GridObj* obj, Item*& item) {
    GetData(ctx, obj, GridDataType::item, kNotItem, false, item);
}

void GetCommand(InstanceContext* ctx, GridObj* obj, CommandRec*& cmd) {
    GetData(ctx, obj, GridDataType::command, kNotCommand, false, cmd);
}

void GetSampledData(InstanceContext* ctx, GridObj* obj, SampledData*& block) {
    GetData(ctx, obj, GridDataType::sampledData, kNotSampled, false, block);
}

// The caller owns the item afterwards, and the object stays in the grid with data type none.
void TakeItem(InstanceContext* ctx, GridObj* obj, Item*& item) {
    GetData(ctx, obj, GridDataType::item, kNotItem, true, item);
}

void TakeCommand(InstanceContext* ctx, GridObj* obj, CommandRec*& cmd) {
    GetData(ctx, obj, GridDataType::command, kNotCommand, true, cmd);
}

// As with TakeItem, the block is now the caller's to release; a second call traces the type
// mismatch and gives nullptr.
void TakeSampledData(InstanceContext* ctx, GridObj* obj, SampledData*& block) {
    GetData(ctx, obj, GridDataType::sampledData, kNotSampled, true, block);
}

}  // namespace mirt::MIRTGrid
