// Sub-graph pin binding and pin rules.
//
// Template, layer and portal nodes hold a graph (their NodeGraph) and show
// its template exports as their own pins. What they share lies here:
//
// - Subscription: a holder registers SubGraphCallback(this) in its graph's
//   listener list (MoveSubscription when NodeGraph changes, Unsubscribe when
//   it is unlinked) and rebuilds its pins from the callback once the graph is
//   built.
// - Rebuild: RebuildInputPins / RebuildOutputPins compute the new pin lists
//   from the graph's exported inputs and outputs. A pin is found again by name
//   or by its bound export (so renaming an export keeps the pin, its wires and
//   its default); missing pins are created; pins whose export is gone are kept
//   at the end, unbound, while they are wired, else dropped. RebuildPins runs
//   both, publishes lists that changed and deletes the dropped pins.
// - Pin rules: up to three tests declared on an export, on the current values
//   of other input pins of the same node, decide the pin's rule state:
//   0 shown as a pin, 2 shown as a property, 3 shown disabled, 4 hidden.
//
//   holder Build / graph notification:
//       Nodegraph::RebuildPins(this, NodeGraph, eventsOnly);
//
// Outside input: PinRules above 3 count as 3, zero or negative as none; a
// rule value that cannot be read compares as integer 0; a rule-value read
// with a pin type outside 0-26 compares as integer 0 (the type reads "auto").
#pragma once

#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_template_export.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// One rule in use, built by the evaluation.
		struct SPinRule
		{
			CString		m_DependentName;
			EDataType	m_ValueType = DataType_Auto;	// auto (nothing read), bool, int or float
			u32			m_Value[4] = {};				// signed integers for bool and int, floats for float
			s32			m_Operation = 0;				// CParticleNodeTemplateExport::EPinRuleOp
		};

		// Reads a rule value: a number (integer or float), "true" / "false"
		// (any case, white space around), or nothing (auto, zero lanes).
		void	ParsePinRuleValue(const CString &text, SPinRule &rule);
		// One rule against the dependent pin and its bound export: false for a
		// non-value type, a wired pin and the operations Visible, Disabled, Hidden.
		bool	TestPinRule(const SPinRule &rule, const CParticleNodeTemplateExport *dependentExport, const CParticleNodePinIn *dependentPin);

		typedef TArray<PParticleNodePinIn>			CInputPinList;
		typedef TArray<PParticleNodePinOut>			COutputPinList;
		// Held: the node's lists may hold a dropped pin's last reference until
		// the new lists are published. A pin is listed once, however many times a
		// damaged file lists it.
		typedef TArray<PParticleNodePinAbstract>	CDroppedPinList;
		typedef HBO::TFieldArray<HBO::TClassLink<CParticleNodePinIn>>	CInputPinLinks;
		typedef HBO::TFieldArray<HBO::TClassLink<CParticleNodePinOut>>	COutputPinLinks;

		void	RebuildInputPins(CInputPinList &newList, const CInputPinLinks &current, CDroppedPinList &dropped,
								 TMemoryView<CParticleNodeTemplateExport* const> exports, CParticleNode *node);
		// Empties `newList` first. With `eventsOnly`, only "event" exports.
		void	RebuildOutputPins(COutputPinList &newList, const COutputPinLinks &current, CDroppedPinList &dropped,
								  TMemoryView<CParticleNodeTemplateExport* const> exports, CParticleNode *node, bool eventsOnly);
		// Sets the lists on the node, each only when it differs (count or any
		// entry), then deletes the dropped pins in order.
		void	PublishPins(CParticleNode *node, const CInputPinList &inputs, const COutputPinList &outputs, const CDroppedPinList &dropped);
		// The holders' rebuild: nothing without a graph; otherwise both lists,
		// each set on the node only when it differs, then the dropped pins
		// deleted (inputs first).
		void	RebuildPins(CParticleNode *node, const CParticleNodeGraph *graph, bool eventsOnly);

		// Binds each input pin of `node`, last to first, to the first exported
		// input of `graph` of the pin's name that a holder pin may stand for: an
		// input export of InputType Property or Link, not wired through a single
		// connected input pin, of a set type (or type mask) that is not
		// spatialLayer, spatialPayload or event. Other pins keep their binding.
		void	BindInputPinsToExports(CParticleNode *node, const CParticleNodeGraph *graph);

		// The content hash of a holder's graph, for its hash share. Dirty graphs
		// it holds, and theirs, are hashed first, deepest first, by an explicit
		// walk: a hash read crosses no more than one level of graphs at a time.
		const u8	*HeldGraphHash(CParticleNodeGraph *graph);

		// A holder's reaction to a change of its graph (pins rebuilt, template
		// resolved again, the change announced to the graph holding it): run at
		// once, or, when another holder's reaction runs on this thread, queued
		// and run by the outermost one, in order, for holders still in a file.
		// A change deep in a chain of templates so reaches the top one level at
		// a time, on a stack that does not grow with the chain.
		void	RunHolderUpdate(CParticleNode *holder, void (*update)(CParticleNode *holder));
		// Holders' reactions asked for during its life are queued, and run when
		// the outermost batch ends: a graph notifying its holders opens one, so
		// that a graph holding many of them answers them once.
		class CHolderUpdateBatch
		{
		public:
			CHolderUpdateBatch();
			~CHolderUpdateBatch();
			CHolderUpdateBatch(const CHolderUpdateBatch &) = delete;
			CHolderUpdateBatch	&operator=(const CHolderUpdateBatch &) = delete;
		private:
			bool	m_Outermost;
		};
		// While holders' reactions run: queues a graph's reaction to a change of
		// its nodes in the same queue (once until it runs) and answers true;
		// false (run it now) otherwise.
		bool	_DeferGraphUpdate(CParticleNodeGraph *graph, void (*update)(CParticleNodeGraph *graph));

		// The listener entry of a holder T (its `void _OnSubGraphNotify(CParticleNodeGraph*)`).
		template<typename T>
		CParticleNodeGraph::CListeners::SCallback	SubGraphCallback(T *node)
		{
			return CParticleNodeGraph::CListeners::Make<T, &T::_OnSubGraphNotify>(node);
		}
		// Moves the entry from `previous` to `next` when they differ (either may be null).
		void	MoveSubscription(CParticleNodeGraph *previous, CParticleNodeGraph *next, const CParticleNodeGraph::CListeners::SCallback &callback);
	}
}
