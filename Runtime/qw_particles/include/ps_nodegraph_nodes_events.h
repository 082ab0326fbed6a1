// The event nodes that pulse events and bring them into a graph.
//
// - CParticleNodeEventTrigger ("EventTrigger"): inputs Condition (bool) and
//   PulseAt (float, hidden, 1.0: the end of the frame), output Signal
//   (event). Pulses at most one event per step while Condition holds.
// - CParticleNodeEventGenerator ("EventGenerator"): inputs Accum (int2),
//   Offset, Interval, PulseWindowStart (hidden, 0) and PulseWindowEnd
//   (hidden, 1.0), all float; outputs Accum (int2) and Signal (event). Pulses
//   any number of events per step from a spawn accumulator.
// - CParticleNodeStreamEventGenerator ("StreamEventGenerator"): inputs Accum
//   (int2), EventStream (dataEventStream), TimeCursorPrev and TimeCursor
//   (float); outputs Accum and Signal. Pulses what an event stream holds for
//   the time window, with its payloads.
// - CParticleNodeEventStart ("EventStart"): output Signal; pulses the events
//   of the timeline track named by EventName. Its display name is EventName
//   (kept in a cache rebuilt when linked and when EventName changes) until
//   CustomName is set. Hash share: EventName's UTF-16 units.
// - CParticleNodeEventParent ("EventParent"): output Signal, the event that
//   spawned the current particle.
//
// None has other fields. The front end checks their pin counts, names and
// types; a pin layout read from a file is not repaired here. EventStart and
// EventParent hide ExecStage and ExecFrequency (state 2).
#pragma once

#include "ps_nodegraph_node.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeEventTrigger : public HBO::TBaseObjectConstructor<CParticleNodeEventTrigger>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEventTrigger);
	public:
		QW_NODE_STATIC_DOCUMENTATION();
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;
		static TRefPtr<CParticleNodeEventTrigger>	CreateInGraph(CParticleNodeGraph *graph);
	};

	class CParticleNodeEventGenerator : public HBO::TBaseObjectConstructor<CParticleNodeEventGenerator>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEventGenerator);
	public:
		QW_NODE_STATIC_DOCUMENTATION();
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;
		static TRefPtr<CParticleNodeEventGenerator>	CreateInGraph(CParticleNodeGraph *graph);
	};

	class CParticleNodeStreamEventGenerator : public HBO::TBaseObjectConstructor<CParticleNodeStreamEventGenerator>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeStreamEventGenerator);
	public:
		QW_NODE_STATIC_DOCUMENTATION();
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;
		static TRefPtr<CParticleNodeStreamEventGenerator>	CreateInGraph(CParticleNodeGraph *graph);
	};

	class CParticleNodeEventStart : public HBO::TBaseObjectConstructor<CParticleNodeEventStart>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEventStart);
	public:
		bool			VirtualLink() override;
		u32				_ExecStageState() const override { return Nodegraph::FieldState_Hidden; }
		u32				_ExecFrequencyState() const override { return Nodegraph::FieldState_Hidden; }
		void			HashSpecificData(CMD5 &md5) override;
		QW_NODE_STATIC_DOCUMENTATION();
		const CStringLocalized	*DisplayName() const override;
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;
		static TRefPtr<CParticleNodeEventStart>	CreateInGraph(CParticleNodeGraph *graph);

		const CStringUnicode	&EventName() const { return m_EventName; }

		bool			_OnEventNameModified();

		CStringUnicode	m_EventName;

	private:
		void			_RefreshDisplayName();

		CStringLocalized	m_DisplayName;		// not saved: EventName under "eng"
	};

	class CParticleNodeEventParent : public HBO::TBaseObjectConstructor<CParticleNodeEventParent>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEventParent);
	public:
		u32				_ExecStageState() const override { return Nodegraph::FieldState_Hidden; }
		u32				_ExecFrequencyState() const override { return Nodegraph::FieldState_Hidden; }
		QW_NODE_STATIC_DOCUMENTATION();
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;
		static TRefPtr<CParticleNodeEventParent>	CreateInGraph(CParticleNodeGraph *graph);
	};

	typedef TRefPtr<CParticleNodeEventTrigger>			PParticleNodeEventTrigger;
	typedef TRefPtr<CParticleNodeEventGenerator>		PParticleNodeEventGenerator;
	typedef TRefPtr<CParticleNodeStreamEventGenerator>	PParticleNodeStreamEventGenerator;
	typedef TRefPtr<CParticleNodeEventStart>			PParticleNodeEventStart;
	typedef TRefPtr<CParticleNodeEventParent>			PParticleNodeEventParent;
}
