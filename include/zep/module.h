// The module's two exported factories, found by hosts by these undecorated names.
#pragma once

#include "zep/base.h"

class IZEPContext;
class IZEPGraphModel;
class IZEPLayout;

// Creates a graph model named "untitled.graphml" and registers it in `context` under
// GUID_D9C963FC, together with the hierarchical sort and the semantic rule check unless the
// context holds them already. `iid` must be GUID_D9C963FC. The caller owns the model.
ZEP_EXPORT ZEPResult ZEPCreateGraphModel(IZEPContext* context, const GUID* iid,
                                         IZEPGraphModel** model);

// Hands out the custom layout of `context` (one per context, the same object at every call with
// that context) with a reference for the caller and registers it with the host's plug-in
// registry as "layouts". `iid` must be GUID_EF79EDD9.
ZEP_EXPORT ZEPResult ZEPCreateCustomLayout(IZEPContext* context, const GUID* iid,
                                           IZEPLayout** layout);
