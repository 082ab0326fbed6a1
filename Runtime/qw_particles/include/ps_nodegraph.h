// The node graph model: pins, the node base class, the graph, the template
// export node, the consistency check, the sub-graph pin binding and guard,
// the template, layer and portal nodes, the core nodes, the effect build
// options and the front end's build records, and the node library's classes.
#pragma once

#include "ps_nodegraph_types.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_node.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_consistency.h"
#include "ps_nodegraph_binding.h"
#include "ps_nodegraph_subgraph_guard.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_build_records.h"
#include "ps_nodegraph_static_nodes.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_vector.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_nodes_math_functions.h"
#include "ps_nodegraph_nodes_compiler.h"
#include "ps_nodegraph_nodes_swizzle.h"
#include "ps_nodegraph_nodes_type_cast.h"
