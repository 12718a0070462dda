// Grids: a time axis of ordered axis elements with layers of objects on it.
// An object spans two axis elements in one layer and carries one piece of
// data (an item, a single command or a sample block). Positions only order
// the axis elements; they are renumbered when two of them meet and when the
// front of the axis has been cleared.
//
// A grid belongs to the thread that drives its channel; no call is safe from
// another thread on the same grid. Every record lives in the instance's
// dynamic memory and belongs to the grid. Data put into an object belongs to
// the grid until a Take gives it back; disposing an object or the grid frees
// it through the grid's disposal procedure. Failures are traces (printed
// while the trace switch of MIRTOS is on) with a nullptr result; a nullptr
// grid, layer or object makes an operation do nothing.
#pragma once

#include <cstdint>

#include "engine/ChannelRecord.h"
#include "engine/MIRTDataRecords.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTGrid {

enum class GridDataType : int32_t { item = 0, command = 1, sampledData = 2, none = 3 };

// Frees data of the type; data := nullptr.
using DisposeProc = void (*)(InstanceContext* ctx, GridDataType type, void*& data);

struct GridObj;
struct GridAxisEle;

// The record that axis elements and layers share, so that one insertion
// serves both lists. For an axis element, position orders the axis,
// firstObject is the first object that starts there (in layer order) and
// count the number of objects that end there. For a layer, position is the
// layer number, firstObject its first object (in time order), flag makes its
// objects visible to searches for any layer, and pos1, pos2, cursor and data
// are kept for the layer's user.
template <class Self>
struct GridListRec {
    Self* next;
    Self* previous;
    int64_t position;
    GridObj* firstObject;
    int32_t count;
    bool flag;
    GridAxisEle* pos1;
    GridAxisEle* pos2;
    GridAxisEle* cursor;
    uintptr_t data;
};

struct GridAxisEle : GridListRec<GridAxisEle> {};
struct GridLayer : GridListRec<GridLayer> {};

struct GridObj {
    GridObj* next;         // next object of the layer (time order)
    GridObj* previous;
    GridObj* prevAtStart;  // objects that start at the same axis element (layer order)
    GridObj* nextAtStart;
    GridLayer* layer;
    GridAxisEle* start;
    GridAxisEle* end;
    bool flag;
    GridDataType dataType;
    void* data;
};

struct Grid {
    GridAxisEle* first;
    GridAxisEle* last;
    GridLayer* firstLayer;
    GridLayer* lastLayer;
    GridObj* lastMade;  // search hint: the object made last; nullptr after a failure or its disposal
    DisposeProc disposeProc;
};

// Distance between neighbouring positions after appending or renumbering.
inline constexpr int64_t kPositionStep = 100;
// Clearing the front of the axis renumbers it when the second position is above this.
inline constexpr int64_t kRenumberAbove = 100000;

// Registers "MIRTGrid"; on first registration initialises MIRTMem, MIRTOS and MIRTGridData.
void Init(InstanceContext* ctx);

// grid := a grid with one axis element (position 0) and layer 0 (unflagged,
// its three positions at that element).
void NewGrid(InstanceContext* ctx, DisposeProc disposeProc, Grid*& grid);
// NewGrid for a channel. A channel's grid has three layers: every grid starts
// with layer 0 (unflagged), and the channel adds its own two with NewLayer,
// both flagged, which become 100 and 200.
void NewChannelGrid(InstanceContext* ctx, ChannelRecord* channel, DisposeProc disposeProc, Grid*& grid);
// Frees the data of every object through the grid's procedure and every record; grid := nullptr.
void DisposeGrid(InstanceContext* ctx, Grid*& grid);
// DisposeGrid for a channel's grid.
void DisposeChannelGrid(InstanceContext* ctx, ChannelRecord* channel, Grid*& grid);

// layer := a new layer after the last one, numbered 100 above it.
void NewLayer(InstanceContext* ctx, Grid* grid, bool flag, GridLayer*& layer);
// Inserts an axis element right after ele and returns it.
GridAxisEle* InsertAxisEleAfter(InstanceContext* ctx, Grid* grid, GridAxisEle* ele);
// Inserts an element after ele and moves every object that started at ele to
// start there; oldEle := ele, newEle := the new element.
void SplitAxisEle(InstanceContext* ctx, Grid* grid, GridAxisEle* ele, GridAxisEle*& oldEle, GridAxisEle*& newEle);

// Appends an axis element and makes obj, an object of layer from the former last element to it.
void AppendObject(InstanceContext* ctx, Grid* grid, GridLayer* layer, GridObj*& obj);
// obj := a new object of layer from start to end without data; nullptr (with
// a trace) when it would overlap an object of the layer or end before it starts.
void NewObject(InstanceContext* ctx, Grid* grid, GridLayer* layer, GridAxisEle* start, GridAxisEle* end,
               GridObj*& obj);
// Frees the object's data through the grid's procedure and the object; obj := nullptr.
void DisposeObject(InstanceContext* ctx, Grid* grid, GridObj*& obj);
// Frees the axis elements after the first and before uptoEle (to the end when
// nullptr) that no object starts or ends at and no layer's positions or
// cursor refer to; renumbers the axis 0, 100, 200 ... when two elements are
// left or the second position is above 100000.
void RemoveEmptyAxisEles(InstanceContext* ctx, Grid* grid, GridAxisEle* uptoEle);

// The next element of the axis, the next layer, the next object of the layer.
GridAxisEle* Next(InstanceContext* ctx, GridAxisEle* ele);
GridLayer* Next(InstanceContext* ctx, GridLayer* layer);
GridObj* Next(InstanceContext* ctx, GridObj* obj);
// Objects in axis order: by start element, then in layer order at one start element.
GridObj* FirstObject(InstanceContext* ctx, Grid* grid);
GridObj* NextObject(InstanceContext* ctx, GridObj* obj);
// The first object that starts from `from` up to, not including, `to` (to the
// end of the axis when `to` is nullptr or not after `from`) whose layer is
// the one given or a flagged layer.
GridObj* FindObjectInRange(InstanceContext* ctx, GridLayer* layer, GridAxisEle* from, GridAxisEle* to);
// The first object of the layer that starts at ele or later.
GridObj* FindLayerObjectFrom(InstanceContext* ctx, GridLayer* layer, GridAxisEle* ele);

// The object's layer, start and end element.
GridLayer* GetObjLayer(InstanceContext* ctx, GridObj* obj);
GridAxisEle* GetObjStart(InstanceContext* ctx, GridObj* obj);
GridAxisEle* GetObjEnd(InstanceContext* ctx, GridObj* obj);
// TRUE when a's position is not after b's (FALSE when either is nullptr).
bool IsNotAfter(InstanceContext* ctx, const GridAxisEle* a, const GridAxisEle* b);

// The layer's three axis elements and its data word.
void SetLayerPos1(InstanceContext* ctx, GridLayer* layer, GridAxisEle* ele);
void SetLayerPos2(InstanceContext* ctx, GridLayer* layer, GridAxisEle* ele);
void SetLayerCursor(InstanceContext* ctx, GridLayer* layer, GridAxisEle* ele);
GridAxisEle* GetLayerCursor(InstanceContext* ctx, GridLayer* layer);
void GetLayerPositions(InstanceContext* ctx, GridLayer* layer, GridAxisEle*& pos1, GridAxisEle*& pos2,
                       GridAxisEle*& cursor);
void SetLayerData(InstanceContext* ctx, GridLayer* layer, uintptr_t value);

// The type of the object's data (none for nullptr).
GridDataType GetObjDataType(InstanceContext* ctx, GridObj* obj);
// Puts data into the object. SetCommand traces a command that has a successor but stores it.
void SetItem(InstanceContext* ctx, GridObj* obj, MIRTData::Item* item);
void SetCommand(InstanceContext* ctx, GridObj* obj, MIRTData::CommandRec* cmd);
void SetSampledData(InstanceContext* ctx, GridObj* obj, MIRTData::SampledData* block);
// data := the object's data when it has the type; else nullptr with a trace.
void GetItem(InstanceContext* ctx, GridObj* obj, MIRTData::Item*& item);
void GetCommand(InstanceContext* ctx, GridObj* obj, MIRTData::CommandRec*& cmd);
void GetSampledData(InstanceContext* ctx, GridObj* obj, MIRTData::SampledData*& block);
// As the Gets; the data then belongs to the caller and the object holds none.
void TakeItem(InstanceContext* ctx, GridObj* obj, MIRTData::Item*& item);
void TakeCommand(InstanceContext* ctx, GridObj* obj, MIRTData::CommandRec*& cmd);
void TakeSampledData(InstanceContext* ctx, GridObj* obj, MIRTData::SampledData*& block);

}  // namespace mirt::MIRTGrid
