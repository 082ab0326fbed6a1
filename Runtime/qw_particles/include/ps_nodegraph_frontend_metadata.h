// Meta-data of IR values: in which space a 3D coordinate is expressed and
// which parts of a transform apply to it, derived instruction by instruction
// from where values enter (exported coordinate pins, payload elements,
// built-ins that declare it), carried through storage from the spawn program
// into the evolve program, and written into the externals and into the
// layer's payload declarations, so that the runtime can transform payload
// values that change space.
//
// The meta-data word (0: nothing known):
//   bit 31   space known, bit 0 the space (0 local, 1 world);
//   bit 30   transform mode known, bits 4-6 the mode (4 translation,
//            5 rotation, 6 scale): a position is 7, a direction 6.
// A part counts as known when its known bit is set and the word is not 0.
// Payload declarations carry the mode bits as 0x400, 0x800 and 0x1000.
//
// Each walk keeps per instruction a word and a state (done, fixed: a fixed
// word is never recomputed), and per external the same pair.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"

#include "cp_ir_module.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		class CFrontendBuildScope;
		class CFrontendOutput;

		enum EMetaDataBits : u32
		{
			MetaData_SpaceKnown = 1u << 31,
			MetaData_SpaceWorld = 1u << 0,
			MetaData_ModeKnown = 1u << 30,
			MetaData_ModeShift = 4,
			MetaData_ModeMask = 7u << MetaData_ModeShift,
			MetaData_SpacePart = MetaData_SpaceKnown | MetaData_SpaceWorld,
			MetaData_ModePart = MetaData_ModeKnown | MetaData_ModeMask,
		};
		// The payload declarations' form of the mode bits.
		enum EPayloadTransformFlags : u32
		{
			PayloadTransform_Translation = 0x400,
			PayloadTransform_Rotation = 0x800,
			PayloadTransform_Scale = 0x1000,
			PayloadTransform_Mask = 0x1C00,
		};
		enum EMetaDataState : u32
		{
			MetaState_Done = 1u << 0,
			MetaState_Fixed = 1u << 1,
		};

		// The words and states of one walk over one function.
		struct SMetaFunctionContext
		{
			CCompilerIRFunctionEditor	*m_Editor = nullptr;	// bound to the function
			TArray<u32>					m_Words;				// per instruction position
			TArray<u32>					m_States;
		};
		// Per external index.
		struct SMetaExternals
		{
			TArray<u32>		m_Words;
			TArray<u32>		m_States;
		};

		// The rules on the instruction at `position`.
		void	MetaTransferUnary(SMetaFunctionContext &context, u32 position);
		// `spaceTable`: 4 entries by first space + 2 x second space;
		// `modeTable`: 64 entries by second mode x 8 + first mode, or null for
		// the multiplicative rule (the other's mode when one of them is 0).
		// Entries are the result, or -1 for none.
		void	MetaTransferArithmetic(SMetaFunctionContext &context, u32 position, const s8 *spaceTable, const s8 *modeTable);
		void	MetaTransferMerge(SMetaFunctionContext &context, u32 position, bool strict);
		// The rules over every instruction of the function in order. `output`
		// (may be null) gives the received payload's element flags to the
		// payload accessors.
		void	MetaTransferWalk(const CFrontendOutput *output, SMetaFunctionContext &context, SMetaExternals &externals);
		// The world-space, fixed float3 and quaternion values that the
		// function appends to event and spatial payloads set the mode flags of
		// their payload element.
		void	WriteBackPayloadMetaData(CFrontendOutput &output, const SMetaFunctionContext &context);

		// Meta-data of both programs, through their shared storage; the result
		// goes into every external of both IRs and the scope's output. Error 10
		// without a function; false without touching the IRs when their
		// external counts differ.
		bool	PropagateMetaData(CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve);
	}
}
