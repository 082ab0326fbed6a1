// Event threads during node emission: the payload records of event pins
// (creation and derivation), the payload element operations of the append,
// stream-append and extract nodes, the spatial payload records, and the
// lowering of an event thread into the statements that build and kick it.
//
// Record operations return the new record's index in m_Payloads, or
// kInvalidIndex when memory runs out (or the source index is invalid).
// Element operations report their messages at the emitting node's location.
#pragma once

#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	class CParticleNodeEventPayloadAppendBase;

	namespace Nodegraph
	{
		typedef SASTGenerationContext::SPayloadRecord			SPayloadRecord;
		typedef SASTGenerationContext::SPayloadElement			SPayloadRecordElement;
		typedef SASTGenerationContext::SSpatialPayloadRecord	SSpatialPayloadRecord;
		typedef SASTGenerationContext::SSpatialPayloadElement	SSpatialRecordElement;
		typedef SASTGenerationContext::SSpatialQueryRecord		SSpatialQueryRecord;
		typedef SASTGenerationContext::SPendingEvent			SPendingEvent;

		enum EPayloadBuiltin : u32
		{
			PayloadBuiltin_Generic = 0,
			PayloadBuiltin_XFormsPositions = 1,
			PayloadBuiltin_XFormsOrientations = 2,
			PayloadBuiltin_EmittedCount = 3,
		};
		// Flags of a payload record element.
		enum EPayloadRecordFlags : u32
		{
			PayloadFlag_Written = 1u << 0,
			PayloadFlag_Read = 1u << 1,
			PayloadFlag_Inherited = 1u << 2,		// from the payload the layer received
			PayloadFlag_NoUnusedWarning = 1u << 3,
		};
		// Flags of a spatial payload element; bit 2 marks an element that came
		// with its record from an enclosing scope (a write clears it).
		enum ESpatialRecordFlags : u32 { SpatialFlag_Written = 1u << 0, SpatialFlag_ClearedOnWrite = 1u << 2 };

		u32		FindRecordElement(const SPayloadRecord &record, CStringId name);
		u32		FindRecordElement(const SSpatialPayloadRecord &record, CStringId name);

		// ---- payload records
		u32		NewPayloadRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key);
		u32		NewBuiltPayloadRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key, CCompilerASTNode *builder);
		// The source's builder (none when unbuilt), untagged and unbuilt bytes.
		u32		DerivePayloadRecord(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *key);
		// The same, with the source's owner and a copy of its elements.
		u32		DerivePayloadRecordWithElements(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *key);
		// The first record keyed by `pin`, or kInvalidIndex.
		u32		FindPayloadChain(const SASTGenerationContext &ctx, const CParticleNodePinOut *pin);
		// The records that reach `input`: the chains of its connected pins in
		// connection order.
		bool	GatherIncomingRecords(const SASTGenerationContext &ctx, const CParticleNodePinIn *input, TArray<u32> &out);

		// A detached copy (no key pin) of the records reaching `input`, chained;
		// its head, or kInvalidIndex when none reaches it or memory runs out.
		u32		DetachIncomingChain(SASTGenerationContext &ctx, const CParticleNodePinIn *input);

		// ---- across a scope's boundary (a template's inputs and outputs, a
		// child's pending records); `from` and `to` may be one context.
		// Copies of the records of the chain at `head` in `from`, appended to
		// `to` as one chain keyed by `key` (null: detached, found by no pin);
		// the copies' head, or kInvalidIndex for an empty chain. `failed`
		// tells a record that could not be stored.
		u32		CopyPayloadChain(const SASTGenerationContext &from, u32 head, SASTGenerationContext &to, const CParticleNodePinOut *key, bool &failed);
		// The same for the records that reach `input` in `from` (the chains of
		// its connected pins, in connection order), as one chain.
		u32		CopyIncomingChain(const SASTGenerationContext &from, const CParticleNodePinIn *input, SASTGenerationContext &to, const CParticleNodePinOut *key, bool &failed);
		// A copy of spatial record `index` of `from` appended to `to`, carried
		// on by `pin` when one is given; its insertion goes along only when
		// asked (a payload handed on is not inserted a second time). The
		// copy's index, or kInvalidIndex when out of memory.
		u32		CopySpatialPayloadRecord(const SASTGenerationContext &from, u32 index, SASTGenerationContext &to, const CParticleNodePinAbstract *pin, bool withInsertion);

		// ---- payload elements
		// Writes the append node's element into a new chain for `output`
		// derived from every record reaching `input`.
		bool	AppendPayloadElement(SNodeEmission &emission, const CParticleNodeEventPayloadAppendBase &node, const CParticleNodePinIn *input,
									 const CParticleNodePinOut *output, CCompilerASTNode *const values[4], u32 interpolation, u32 builtin, bool noWarning);
		// Elements a stream generator reads from its event stream.
		bool	AppendStreamPayloadElement(SNodeEmission &emission, u32 head, CResourceDescriptor *stream, CStringId name, u32 type, u32 builtin);
		// "buildPayloadElement"(builder, A, B, k), or with C and D
		// "buildPayloadElementD"(builder, A, B, C - (B - A), D - (B - A), k).
		bool	BuildPayloadElement(SASTGenerationContext &ctx, const SCompilerLocation &location, u32 record, u32 element,
									CCompilerASTNode *const values[4], u32 interpolation, u32 builtin);
		// Element n of the received payload through its typed accessor; null
		// (with 1317) for a type no accessor reads.
		CCompilerASTNode	*ExtractPayloadElement(SNodeEmission &emission, u32 element);
		// The name of a builtin kind in messages.
		const char	*PayloadBuiltinName(u32 builtin);

		// ---- spatial payload records
		// The first record whose current carrier is the first pin connected to
		// `input` (or is `carrier`); kInvalidIndex when none.
		u32		FindSpatialPayloadRecord(const SASTGenerationContext &ctx, const CParticleNodePinIn *input);
		u32		FindSpatialPayloadRecordOf(const SASTGenerationContext &ctx, const CParticleNodePinOut *carrier);
		bool	AppendSpatialPayloadElement(SNodeEmission &emission, const CParticleNodePinIn *input, const CParticleNodePinOut *output,
											CCompilerASTNode *value, const SCompilerLocation &location);

		// ---- lowering
		// Adds the event to the output's event list, declares its symbol,
		// completes its payload element list from the chain at `head` and
		// emits initPayload / appendPayload / kick for every built record.
		bool	EmitEventKick(SASTGenerationContext &ctx, CFrontendOutput &output, CCompilerSymbolRegistry &registry, const CString &eventName,
							  u32 head, u32 eventTypeId, const SCompilerLocation &location, u32 &kickCounter);
		// Binds the spatial insertions and queries recorded during the walk to
		// the output's spatial layers; false abandons the compilation.
		bool	BindSpatialLayers(SASTGenerationContext &ctx, CFrontendOutput &output, CCompilerASTNodeScope *mainScope);
	}
}
