// The node library's shared helpers: input defaults, joined keyword texts and
// the input resizing of the multi-input maths nodes.
#include "nodegraph_library.h"

#include "kr_string_format.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	SetInputDefault(CParticleNode &node, u32 index, float value)
		{
			static const u32	s_ValueFIndex = CParticleNodePinIn::FindFieldIndex("ValueF");
			CParticleNodePinIn	*pin = node.InputPin(index);
			const CFloat4		v(value, 0.0f, 0.0f, 0.0f);
			return pin != nullptr && pin->SetField(s_ValueFIndex, &v);
		}

		CParticleNode::SKeywords	JoinedKeywords(const char *prefix, const char *identifier, const char *suffix)
		{
			CParticleNode::SKeywords	k;
			k.m_String.AppendCStr(prefix);
			k.m_String.AppendCStr(identifier);
			k.m_String.AppendCStr(suffix);
			k.m_Length = k.m_String.Length();
			return k;
		}

		namespace
		{
			// "Value", "ValueB", then "Value%d" of the one-based position.
			CStringView	InputName(u32 index, char (&buffer)[32])
			{
				if (index == 0)
					return CStringView("Value", 5);
				if (index == 1)
					return CStringView("ValueB", 6);
				const u32	length = Strings::SNPrintf(buffer, sizeof(buffer), "Value%u", index + 1);
				return CStringView(buffer, length);
			}

			// One downward pass over the inputs from the last, never below
			// `fixedLeading`, ending once `target` is reached. A pin listed twice
			// leaves the list with both entries: the count is re-read each time.
			void	DeleteUnconnected(CParticleNode &node, u32 target, u32 fixedLeading, bool autoTypedOnly)
			{
				u32	n = node.InputPinCount();
				if (n == 0)
					return;
				for (u32 j = n - 1; ; --j)
				{
					const PParticleNodePinIn	pin(node.InputPin(j));
					if (pin != nullptr && !pin->IsLinked() && (!autoTypedOnly || pin->Type() == DataType_Auto))
					{
						CParticleNode::_DeletePinObject(pin.Get());
						n = node.InputPinCount();
					}
					if (j <= fixedLeading || n <= target)
						break;
					if (j > n)
						j = n;		// entries went away below j as well
				}
			}
		}

		void	ResizeInputPins(CParticleNode &node, u32 target, u32 fixedLeading)
		{
			const u32	n = node.InputPinCount();
			if (n <= 1 || n == target)
				return;
			char	buffer[32];
			if (target > n)
			{
				for (u32 p = n; p < target; ++p)
				{
					// p + 1 is never 1 or 2 here (n is at least 2).
					const CStringView	name = InputName(p, buffer);
					if (node.FindInputPin(name) == nullptr)
						node.AddInputPin(name, DataType_Auto, true);
				}
				return;
			}
			DeleteUnconnected(node, target, fixedLeading, true);
			if (node.InputPinCount() > target)
				DeleteUnconnected(node, target, fixedLeading, false);
			const u32	count = node.InputPinCount();
			for (u32 i = 0; i < count; ++i)
			{
				CParticleNodePinIn	*pin = node.InputPin(i);
				if (pin == nullptr)
					continue;
				const CStringView	name = InputName(i, buffer);
				if (pin->SelfName().View() == name)
					continue;
				const CString	value(name);
				pin->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &value);
			}
		}
	}
}
