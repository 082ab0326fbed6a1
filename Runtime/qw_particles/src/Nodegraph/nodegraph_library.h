// What the node library's classes share beyond creation (nodegraph_core_create.h):
//
// - the change protocol of their fields: FieldProp_Notify(), the common
//   on-modified callback (the node's _NotifyModified, which marks the content
//   hash dirty and announces the change, answering true); a class keeping
//   pins or cached names in step with a field carries its own callback that
//   does its work first and then the same;
// - FieldProp_State<C, &C::_XState>(): the visibility rule of a field from a
//   state query of the class answering 0 (shown), 1 or 2 (not shown);
// - the default value of an input pin (ValueF = value, 0, 0, 0);
// - keyword texts built from a prefix, an identifier and a suffix;
// - the resizing of the multi-input maths nodes' inputs.
#pragma once

#include "nodegraph_core_create.h"
#include "ps_nodegraph_fields.h"

#include "hbo_field_properties.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		inline HBO::SFieldProperties	FieldProp_Notify() { return HBO::FieldProp_OnModified(&CParticleNode::_NotifyModified); }

		template<typename C, u32 (C::*_State)() const>
		HBO::SFieldProperties	FieldProp_State() { return HBO::FieldProp_IsIgnored(&CParticleNode::template _IsStateNotShown<C, _State>); }

		// Stores (value, 0, 0, 0) in input `index`'s ValueF through the field
		// setter; false when there is no such input or the setter refuses.
		bool	SetInputDefault(CParticleNode &node, u32 index, float value);

		// The three pieces joined as they stand (each carries its own blanks), in
		// an owned string; a null piece adds nothing.
		CParticleNode::SKeywords	JoinedKeywords(const char *prefix, const char *identifier, const char *suffix);

		// Brings the number of input pins towards `target` without ever cutting
		// a connection. Growing appends the missing "Value%d" (one-based
		// position, auto, visible) and renames nothing. Shrinking visits the
		// inputs last first, never the first `fixedLeading`: one pass deletes
		// the unconnected auto-typed ones, a second (while still above target)
		// every unconnected one; then the inputs are renamed "Value", "ValueB",
		// "Value3"... through the field setter where the name differs. Nothing
		// happens with one input or none, or at the target.
		void	ResizeInputPins(CParticleNode &node, u32 target, u32 fixedLeading);
	}
}
