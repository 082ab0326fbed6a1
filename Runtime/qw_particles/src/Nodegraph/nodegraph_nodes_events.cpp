// The event nodes: trigger, generator, stream generator, start and parent.
#include "ps_nodegraph_nodes_events.h"
#include "nodegraph_library.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

	namespace
	{
		// Used by both generator nodes, which each place Accum at output 0. The accumulator must
		// survive from one frame to the next, and a DiscretizationPoint provides that by forcing
		// the value to be stored and loaded again.
		const wchar_t	kAccumOutput[] = L"Outgoing accumulator.\nShould always be wired into a `DiscretizationPoint` node for the generator to work properly.";
	}

	//----------------------------------------------------------------------------
	// EventTrigger

	HBO::CClassDefinition	*CParticleNodeEventTrigger::BuildClassDefinition(CParticleNodeEventTrigger *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeEventTrigger>("CParticleNodeEventTrigger");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CParticleNodeEventTrigger)

	CStringUnicode	CParticleNodeEventTrigger::StaticTitle() { return FromWide(L"EventTrigger"); }
	CStringUnicode	CParticleNodeEventTrigger::StaticDocumentation()
	{
		return FromWide(L"Triggers an event whenever `Condition` is `true`.\n"
						L"Events are used to spawn child particles.\n"
						L"This is a basic trigger: it does not add any payloads of its own.\n"
						L"If you need base payloads, see the `Trigger` template.");
	}
	CParticleNode::SKeywords	CParticleNodeEventTrigger::StaticKeywords() { return ConstantKeywords("trigger event signal"); }

	CStringUnicode	CParticleNodeEventTrigger::PinDescription(u32 pinIndex, bool input) const
	{
		// The texts follow the pin order in CreateInGraph: Condition is 0 and PulseAt is 1. The
		// arrays are static, so the views handed to PinText refer to storage that outlives the
		// call.
		static const wchar_t *const	kInputs[] =
		{
			L"An event will be pulsed whenever this is `true`",
			L"Time fraction within the simulation frame at which the event is pulsed.\n"
			L"`0.0` pulses at the beginning of the frame, `1.0` at the end of the frame. Valid range: `[0, 1]`\n"
			L"For example, when a collision happens inside the frame, the ratio of the intersection distance to the raycast length "
			L"gives its exact time: children then evolve for the correct remaining time, which keeps lifetimes precise for "
			L"short-lived particles at low framerates.\n"
			L"The `Physics` and `Collision` nodes of the core library already emit impact events with correct timestamps.",
		};
		static const wchar_t *const	kOutputs[] =
		{
			L"Outgoing event, has no payloads.\nThe trigger emits either zero or one event per simulation step, depending on the `Condition` input.",
		};
		return PinText(kInputs, kOutputs, pinIndex, input);
	}

	TRefPtr<CParticleNodeEventTrigger>	CParticleNodeEventTrigger::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The initializer addresses PulseAt by its position, 1, so inserting a pin before it means
		// changing that index. With the default of 1.0 an unwired PulseAt pulses at the end of the
		// frame; 0.0 would pulse at the beginning.
		return CreateCoreNode<CParticleNodeEventTrigger>(graph, { { "Condition", DataType_Bool }, { "PulseAt", DataType_Float, false } },
														 { { "Signal", DataType_Event } },
														 [](CParticleNodeEventTrigger &node) { return SetInputDefault(node, 1, 1.0f); });
	}

	//----------------------------------------------------------------------------
	// EventGenerator

	HBO::CClassDefinition	*CParticleNodeEventGenerator::BuildClassDefinition(CParticleNodeEventGenerator *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeEventGenerator>("CParticleNodeEventGenerator");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CParticleNodeEventGenerator)

	CStringUnicode	CParticleNodeEventGenerator::StaticTitle() { return FromWide(L"EventGenerator"); }
	CStringUnicode	CParticleNodeEventGenerator::StaticDocumentation()
	{
		return FromWide(L"Allows to trigger multiple events in a single frame,\nunlike the `EventTrigger` node which can only pulse a single event per frame.");
	}
	CParticleNode::SKeywords	CParticleNodeEventGenerator::StaticKeywords() { return ConstantKeywords("generator generate event signal"); }

	CStringUnicode	CParticleNodeEventGenerator::PinDescription(u32 pinIndex, bool input) const
	{
		// Five texts for five inputs, in the order Accum, Offset, Interval, PulseWindowStart,
		// PulseWindowEnd. The ranges differ on purpose: Offset may be zero, but Interval excludes
		// zero because it is the spacing between events.
		static const wchar_t *const	kInputs[] =
		{
			L"Incoming Accumulator",
			L"How much to advance the spawn accumulator each frame.\nValid range: `[0, +\u221E[`",
			L"Spawn interval size this frame.\nValid range: `]0, +\u221E[`",
			L"Fraction of the current time window (frame) at which the events start being pulsed.\n"
			L"`0.0` pulses at the beginning of the frame, `1.0` at the end of the frame. Valid range: `[0, 1]`",
			L"Fraction of the current time window (frame) at which the events stop being pulsed.\n"
			L"`0.0` pulses at the beginning of the frame, `1.0` at the end of the frame. Valid range: `[0, 1]`",
		};
		// Accum must stay at output 0 and Signal at output 1 to match the pin list in
		// CreateInGraph.
		static const wchar_t *const	kOutputs[] = { kAccumOutput, L"Outgoing event, has no payloads." };
		return PinText(kInputs, kOutputs, pinIndex, input);
	}

	TRefPtr<CParticleNodeEventGenerator>	CParticleNodeEventGenerator::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Index 4 in the initializer is PulseWindowEnd, counting from Accum at 0, so its default
		// of 1.0 closes the pulse window at the end of the frame. PulseWindowStart, at index 3, is
		// not given a value by this initializer.
		return CreateCoreNode<CParticleNodeEventGenerator>(graph,
														   { { "Accum", DataType_Int2 }, { "Offset", DataType_Float }, { "Interval", DataType_Float },
															 { "PulseWindowStart", DataType_Float, false }, { "PulseWindowEnd", DataType_Float, false } },
														   { { "Accum", DataType_Int2 }, { "Signal", DataType_Event } },
														   [](CParticleNodeEventGenerator &node) { return SetInputDefault(node, 4, 1.0f); });
	}

	//----------------------------------------------------------------------------
	// StreamEventGenerator

	HBO::CClassDefinition	*CParticleNodeStreamEventGenerator::BuildClassDefinition(CParticleNodeStreamEventGenerator *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeStreamEventGenerator>("CParticleNodeStreamEventGenerator");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CParticleNodeStreamEventGenerator)

	CStringUnicode	CParticleNodeStreamEventGenerator::StaticTitle() { return FromWide(L"StreamEventGenerator"); }
	CStringUnicode	CParticleNodeStreamEventGenerator::StaticDocumentation() { return FromWide(L"Allows to trigger events needed to simulate a sim-scache."); }
	CParticleNode::SKeywords	CParticleNodeStreamEventGenerator::StaticKeywords()
	{
		return ConstantKeywords("stream simcache generator generate eventstream event signal");
	}

	CStringUnicode	CParticleNodeStreamEventGenerator::PinDescription(u32 pinIndex, bool input) const
	{
		// The previous cursor sits at index 2, before the current one at index 3. Both are floats,
		// so swapping these texts or the pins in CreateInGraph would not be caught by a type
		// check.
		static const wchar_t *const	kInputs[] =
		{
			L"Incoming Accumulator",
			L"Source sim-cache",
			L"Time cursor (value at the previous frame)",
			L"Time cursor",
		};
		static const wchar_t *const	kOutputs[] = { kAccumOutput, L"Outgoing event, with the source's payloads." };
		return PinText(kInputs, kOutputs, pinIndex, input);
	}

	TRefPtr<CParticleNodeStreamEventGenerator>	CParticleNodeStreamEventGenerator::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The outputs repeat the EventGenerator layout, which is why kAccumOutput fits index 0
		// here too. The inputs share only the leading Accum pin, and no input default is set.
		return CreateCoreNode<CParticleNodeStreamEventGenerator>(graph,
																 { { "Accum", DataType_Int2 }, { "EventStream", DataType_DataEventStream },
																   { "TimeCursorPrev", DataType_Float }, { "TimeCursor", DataType_Float } },
																 { { "Accum", DataType_Int2 }, { "Signal", DataType_Event } });
	}

	//----------------------------------------------------------------------------
	// EventStart

	HBO::CClassDefinition	*CParticleNodeEventStart::BuildClassDefinition(CParticleNodeEventStart *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeEventStart>("CParticleNodeEventStart");
		if (def == nullptr)
			return nullptr;
		// The callback ties edits of EventName to the cached label: a change reported by the field
		// system runs _OnEventNameModified, which rebuilds m_DisplayName. Code that writes
		// m_EventName directly does not pass through that callback and must refresh the label
		// itself.
		def->SetCategory("General")
			.AddField("EventName", p->m_EventName, HBO::FieldProp_OnModified(&CParticleNodeEventStart::_OnEventNameModified) |
					  HBO::FieldProp_Description("Name of a timeline track"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventStart)

	void	CParticleNodeEventStart::_RefreshDisplayName()
	{
		// The event name is wrapped as the English text of a localized string and kept in a
		// member, because DisplayName returns a pointer and needs an object that outlives its
		// call.
		const CStringLocalized	name(CStringLocalized::kEnglish, m_EventName);
		m_DisplayName.Assign(name);
	}

	bool	CParticleNodeEventStart::VirtualLink()
	{
		// The base class links first, and if it fails the label is left as it was. On success the
		// label is rebuilt here, so it matches EventName even when no modification of that field
		// has been reported.
		if (!CParticleNode::VirtualLink())
			return false;
		_RefreshDisplayName();
		return true;
	}

	bool	CParticleNodeEventStart::_OnEventNameModified()
	{
		// The label is refreshed before the notification, so that code reached through
		// _NotifyModified already reads the new name.
		_RefreshDisplayName();
		return _NotifyModified();
	}

	// A non-empty custom name takes priority over the event name; clearing it brings the event
	// name back. The pointer refers to a member of this node, so it must not be kept beyond the
	// node's lifetime, and a later refresh can change the text behind it.
	const CStringLocalized	*CParticleNodeEventStart::DisplayName() const { return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName; }

	void	CParticleNodeEventStart::HashSpecificData(CMD5 &md5)
	{
		// The base class share goes in first, followed by the event name, so nodes bound to
		// different timeline tracks hash differently. An empty name skips the loop and adds no
		// bytes of its own.
		CParticleNode::HashSpecificData(md5);
		const u32	length = m_EventName.Length();
		const u16	*units = m_EventName.Data();
		// Room for 32 two-byte units. The size must stay even: n advances by 2, so the test n <
		// sizeof(bytes) also keeps the write to n + 1 in bounds.
		u8			bytes[64];
		// The inner loop advances i, so this one has no increment. It still ends, because n
		// restarts at 0 and at least one unit is consumed per pass. A 40-unit name takes two
		// passes, of 64 and 16 bytes.
		for (u32 i = 0; i < length; )
		{
			u32	n = 0;
			for (; n < sizeof(bytes) && i < length; n += 2, ++i)
			{
				// Writing the low byte first by hand, instead of hashing the memory directly,
				// gives the same digest on machines of either byte order: the unit 0x20AC becomes
				// AC, then 20.
				bytes[n] = u8(units[i]);
				bytes[n + 1] = u8(units[i] >> 8);
			}
			// Passing n and not the buffer size keeps bytes left over from the previous pass out
			// of the hash when the last chunk is partly filled.
			md5.Update(bytes, n);
		}
	}

	CStringUnicode	CParticleNodeEventStart::StaticTitle() { return FromWide(L"EventStart"); }
	CStringUnicode	CParticleNodeEventStart::StaticDocumentation()
	{
		return FromWide(L"Brings events pulsed from a **Timeline** into the event graph.\n"
						L"One event is pulsed out of the `EventStart` node for each event keyframe of the timeline track it references.\n"
						L"Each pulsed event carries all the payloads specified in the keyframe.");
	}
	CParticleNode::SKeywords	CParticleNodeEventStart::StaticKeywords() { return ConstantKeywords("start event signal"); }

	CStringUnicode	CParticleNodeEventStart::PinDescription(u32 pinIndex, bool input) const
	{
		static const wchar_t *const	kOutputs[] =
		{
			L"Outgoing event: one event is pulsed per keyframe in the timeline track.\n"
			L"When one simulation step crosses several keyframes, several events are emitted, at the correct timestamps.\n"
			L"Each event carries the full payload of its keyframe.",
		};
		// The empty view stands for the input side, since CreateInGraph declares no input pins for
		// this node.
		return PinText(TMemoryView<const wchar_t* const>(), kOutputs, pinIndex, input);
	}

	TRefPtr<CParticleNodeEventStart>	CParticleNodeEventStart::CreateInGraph(CParticleNodeGraph *graph)
	{
		// EventName is not set during creation, so the caller has to assign it on the returned
		// node to choose a timeline track.
		return CreateCoreNode<CParticleNodeEventStart>(graph, {}, { { "Signal", DataType_Event } });
	}

	//----------------------------------------------------------------------------
	// EventParent

	HBO::CClassDefinition	*CParticleNodeEventParent::BuildClassDefinition(CParticleNodeEventParent *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeEventParent>("CParticleNodeEventParent");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CParticleNodeEventParent)

	CStringUnicode	CParticleNodeEventParent::StaticTitle() { return FromWide(L"EventParent"); }
	CStringUnicode	CParticleNodeEventParent::StaticDocumentation()
	{
		return FromWide(L"Gives access to the parent event wired into the current layer, which gave birth to the current particle.\n"
						L"Allows to extract any payload the event carries. These payloads can **only be extracted at spawn**.");
	}
	CParticleNode::SKeywords	CParticleNodeEventParent::StaticKeywords() { return ConstantKeywords("parent event signal"); }

	CStringUnicode	CParticleNodeEventParent::PinDescription(u32 pinIndex, bool input) const
	{
		static const wchar_t *const	kOutputs[] =
		{
			L"Parent event, with all the payloads sent over by the parent.\n"
			L"It cannot be wired directly into an output node to pass the parent event through: instead, use a pass-through layer "
			L"that does `trigger(true)` at spawn, with a payload copy node that copies the parent event into the newly pulsed event, which is then output.\n"
			L"The editor builds such a layer when you insert a new layer on an existing event wire: hover the wire and press `Ctrl+Space`, "
			L"or right-click the wire and choose to insert a node, then type \"Layer\".",
		};
		return PinText(TMemoryView<const wchar_t* const>(), kOutputs, pinIndex, input);
	}

	TRefPtr<CParticleNodeEventParent>	CParticleNodeEventParent::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The pins match those of EventStart, with no inputs and a single Signal output. The
		// difference lies in the class: EventStart names its source in a field, while this node
		// has none and takes the event wired into its layer.
		return CreateCoreNode<CParticleNodeEventParent>(graph, {}, { { "Signal", DataType_Event } });
	}
}
