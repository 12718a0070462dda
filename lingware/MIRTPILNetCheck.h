// The structural check of a compiled preprocessing network read from
// lingware: every index the run time follows (links between terms, attribute
// values, string offsets, category lists, output nodes, productions) lies
// inside its array, and every string ends inside the character pool. Pure
// function of the record: safe from any thread.
#pragma once

#include "lingware/MIRTKnowlDefPreproc.h"

namespace mirt::MIRTPIL {

// TRUE when the network can be read by the preprocessing stage without leaving its arrays.
bool PreprocNetworkValid(const MIRTKnowlDef::PreprocKnowledge& k);

}  // namespace mirt::MIRTPIL
