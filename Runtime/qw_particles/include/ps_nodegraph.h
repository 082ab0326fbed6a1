// The node graph model: pins, the node base class, the graph.
#pragma once

#include "ps_nodegraph_types.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_node.h"
#include "ps_nodegraph_graph.h"
