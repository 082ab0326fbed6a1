// The event built-ins: the calls the event graph nodes compile into. Scripts
// are not meant to write them ("INTERNAL, do not call directly.").
//
// trigger(bool, float) and generate(int2, float x4) give a per-particle int3
// event handle; buildPayloadElement(handle, T, T, element) and its
// derivative form buildPayloadElementD(handle, T, T, T, T, element) write one
// payload element (13 element types each); the event object's type
// "particleEvent" has initPayload, appendPayload and kick (the one with side
// effects, linked with the scope "particleEvent"); a receiving layer reads
// elements with extractPayloadElement<B1..B4, I1..I4, F1..F4, O>(index) and
// tests them with hasPayloadElement(index).
//
// The hooks remove event code that can never fire: a trigger whose
// condition is the constant false goes with every call that uses its handle;
// a generate that can produce nothing (count 0 or period +inf) gives its
// first argument to its swizzle reader; the derivative payload form with
// zero derivative terms becomes the plain form.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_memoryviews.h"

#include "cp_ir_function.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	struct SIROptimizerOptions;
	struct SValueRange;
	class CCompilerIR;
	class CCompilerIRFunctionEditor;
	class CCompilerIRRangesBuilder;

	namespace ParticleScript
	{
		struct SPayloadElementKind
		{
			CStringView	m_Extract;		// "extractPayloadElementF3"
			s32			m_Type;			// IR base type of the element
		};
		constexpr u32	kPayloadElementKindCount = 13;
		// bool to bool4, int to int4, float to float4, orientation.
		const SPayloadElementKind	*PayloadElementKinds();

		bool	DeclareEventBuiltins(SCompilerEnvironment &environment);

		bool	ExpandTrigger(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	ExpandGenerate(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	ExpandPayloadElementD(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);

		// The value ranges of a compilation's payload elements: per element
		// the index of its range in `m_Ranges`, or kInvalidIndex (read with
		// a stride: the indices sit in the layout's element records).
		struct SPayloadLayoutView
		{
			u32								m_ElementCount = 0;
			TStridedMemoryView<const u32>	m_RangeIndices;
			u32								m_RangeCount = 0;
			const SValueRange				*m_Ranges = nullptr;
		};
		// The range of an extract call (two operands, a constant element index
		// below the element count, an element with a range): true with it.
		bool	PayloadElementRange(const SPayloadLayoutView &layout, const CCompilerIR &module, const Compiler::IR::SOp_Generic &call, SValueRange &outRange);
		// The extract functions' range hook: the layout is the payload the
		// layer receives, in the front end's output that the optimiser options
		// carry; without one (a compile outside the graph front end) it
		// answers false (the generic range).
		bool	RangePayloadElement(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
									const Compiler::IR::SOp_Generic *instruction, SValueRange *outRange);

		// Kills the call at `position` and, first, every later call that reads
		// its result, transitively (an explicit stack: chains of any length);
		// other readers stay. False when the stack cannot grow (nothing killed).
		bool	RemoveCallChain(CCompilerIRFunctionEditor &editor, u32 position);
	}
}
