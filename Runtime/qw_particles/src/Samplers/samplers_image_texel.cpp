// The texel coordinate functions of the texture types: conversions between
// UV, integer texel coordinates and the flat texel index. A conversion of the
// result of another conversion on the same sampler fuses into one call (or
// none); their ranges only assume that UVs lie in [0, 1], coordinates and
// indices are non-negative, and a zero input gives a zero output.
#include "samplers_image_internal.h"

#include "cp_ir_value_range.h"

namespace Flarewisp
{
	namespace ImageScript
	{
		using namespace Compiler::IR;
		using namespace SamplerScript;

		namespace
		{
			// The values index kTexelFunctions and serve as template arguments of Compose, so the
			// enum and the table must keep the same order. The six conversions come first, with
			// IDToCoords last among them, because ConversionOfName stops there.
			enum ETexelFunction : u32
			{
				UVToCoords, UVToID, CoordsToUV, CoordsToID, IDToUV, IDToCoords, UVToFrac, SubUVToGlobalUV,
			};

			// Both markers lie well above the function indices 0 to 7, so they cannot be mistaken
			// for a result, and this one still fits the u8 of a row.
			constexpr u32	kNoResult = 0xFFu;	// the fused pair is the inner call's first argument
			constexpr u32	kNoRow = 0xFEu;

			// The conversion that replaces `outer` applied to `inner`.
			u32		FusedConversion(u32 inner, u32 outer)
			{
				struct SRow { u8 m_Inner, m_Outer, m_Result; };
				static constexpr SRow	kRows[] =
				{
					{ UVToCoords, CoordsToID, UVToID },
					{ UVToID, IDToCoords, UVToCoords },
					{ CoordsToUV, UVToCoords, kNoResult },
					{ CoordsToUV, UVToID, CoordsToID },
					{ CoordsToID, IDToCoords, kNoResult },
					{ CoordsToID, IDToUV, CoordsToUV },
					{ IDToCoords, CoordsToID, kNoResult },
					{ IDToCoords, CoordsToUV, IDToUV },
					{ IDToUV, UVToID, kNoResult },
					{ IDToUV, UVToCoords, IDToCoords },
				};
				for (const SRow &row : kRows)
				{
					if (row.m_Inner == inner && row.m_Outer == outer)
						return row.m_Result;
				}
				return kNoRow;
			}

			// Covers the six conversions alone. The last two table entries, and other members such
			// as `sample`, give kInvalidIndex and are not fused.
			u32		ConversionOfName(CStringId name)
			{
				for (u32 i = 0; i <= IDToCoords; ++i)
				{
					if (name == CStringId(kTexelFunctions[i].m_Name, kTexelFunctions[i].m_NameLength))
						return i;
				}
				return kInvalidIndex;
			}

			// Strips the context operand, then looks at the call that produced the input. If that
			// is a conversion on the same sampler, this call is rewritten to start from the inner
			// call's input. The result tells whether the instruction changed, so the early exits
			// after the strip return `dropped` rather than false.
			bool	ComposeTexelConversions(CCompilerIRFunctionEditor &editor, u32 position, u32 outer)
			{
				CFunction	*fn = editor.Function();
				CCompilerIR	*ir = editor.IR();
				// The operand count with the context included: input, address if there is one,
				// context. A call with one operand less has already lost its context and is
				// accepted too. For texelUVToCoords that means 3 or 2 operands.
				const u32	n = kTexelFunctions[outer].m_HasAddress != 0 ? 3 : 2;
				const u32	count = fn->At(position).OperandCount();
				if (count != n && count + 1 != n)
					return false;
				const bool	dropped = StripContext(editor, position, n);
				const SOp_Generic	&call = fn->At(position);
				if (call.OperandCount() == 0)
					return dropped;
				// The register is resolved first so that the search finds the real definition. An
				// input without a defining instruction, or one not defined before this call,
				// cannot be fused.
				const u32	d = editor.GetDefiningInstruction(editor.ResolveRegister(call.Operand(0)));
				if (d == kInvalidIndex || d >= position)
					return dropped;
				const SOp_Generic	&inner = fn->At(d);
				const SCompilerIRExternalFunction	*innerFn = CalledFunction(*ir, inner);
				const SCompilerIRExternalFunction	*outerFn = CalledFunction(*ir, call);
				// Conversions on another texture answer for other dimensions.
				if (innerFn == nullptr || outerFn == nullptr || inner.m_ExternalIndex != call.m_ExternalIndex || innerFn->m_External != outerFn->m_External)
					return dropped;
				const u32	innerKind = ConversionOfName(innerFn->m_Name);
				if (innerKind == kInvalidIndex || inner.OperandCount() == 0)
					return dropped;
				const u32	fused = FusedConversion(innerKind, outer);
				if (fused == kNoRow)
					return dropped;
				if (fused == kNoResult)
				{
					// The two conversions cancel out, so the inner call's own input takes the
					// place of this result. The inner call is not touched, as other instructions
					// may still read it.
					editor.KillInstruction(position, editor.ResolveRegister(inner.Operand(0)));
					return true;
				}
				const STexelFunction	&entry = kTexelFunctions[fused];
				SCompilerIRExternalFunction	signature;
				// Copied from the inner call because its operands are the ones reused, so the
				// parameters already match. In IDToCoords applied to UVToID, the copy brings the
				// float2 and the address mode, and just the name, result type and callbacks become
				// those of UVToCoords.
				if (!signature.CopyFrom(*innerFn))
					return dropped;
				signature.m_Name = CStringId(entry.m_Name, entry.m_NameLength);
				signature.m_ReturnType = entry.m_ReturnType;
				signature.m_Flags = Attr_Pure;
				// The same fold, expand and range functions that DeclareTexelFunctions hooks to
				// the member of this name. The fused call therefore behaves like one written in
				// the script and can fuse again with a conversion before it.
				signature.m_Callbacks[0] = reinterpret_cast<void*>(&EvalUniformTexture);
				signature.m_Callbacks[1] = reinterpret_cast<void*>(entry.m_Expand);
				signature.m_Callbacks[2] = reinterpret_cast<void*>(entry.m_Range);
				signature.m_Callbacks[3] = nullptr;
				const u32	index = FindOrAddFunction(*ir, signature);
				if (index == kInvalidIndex)
					return dropped;
				// The operands are gathered before the target is touched, so running out of memory
				// here leaves the call valid and unfused.
				TSmallArray<CRegID, 4>	args;
				for (u32 i = 0; i < inner.OperandCount(); ++i)
				{
					if (args.PushBack(inner.Operand(i)) == kInvalidIndex)
						return dropped;
				}
				SOp_Generic	&target = fn->At(position);
				// From here on the old operands are gone and the call cannot be restored. A failed
				// append is therefore reported as an error, and true is returned because the
				// instruction has changed.
				target.m_Operands.Clear();
				for (u32 i = 0; i < args.Count(); ++i)
				{
					if (!target.AppendOperand(args[i]))
					{
						editor.Messages()->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
						return true;
					}
				}
				// The function index and the name change together. The external index stays, since
				// both calls were checked to use the same sampler.
				target.m_SubOp = index;
				target.m_NameWord = signature.m_Name.Id();
				return true;
			}

			// The expander signature has no room for the conversion's index, so it is fixed by the
			// template argument, and each instance is a plain function the table can point to.
			template<u32 _Outer>
			bool	Compose(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
			{
				return ComposeTexelConversions(editor, position, _Outer);
			}

			//--------------------------------------------------------------------
			// Ranges

			// Lane `lane` of the range is exactly zero: both bounds 0 and included.
			bool	LaneIsZero(const SValueRange &r, s32 type, u32 lane)
			{
				// An excluded bound means the range does not contain that zero, so it proves
				// nothing. The type decides whether the bounds are read as floats or ints; -0.0
				// compares equal to 0.0 and passes.
				if (r.MinInclusive[lane] == 0 || r.MaxInclusive[lane] == 0)
					return false;
				if (Compiler::IsFloatType(type))
					return r.MinFloat(lane) == 0.0f && r.MaxFloat(lane) == 0.0f;
				return r.MinInt(lane) == 0 && r.MaxInt(lane) == 0;
			}

			// The input's range and type; false without an input or range.
			bool	InputRange(const CCompilerIRRangesBuilder *builder, const SOp_Generic *op, u32 operand, const SValueRange *&outRange, s32 &outType)
			{
				if (builder == nullptr || op == nullptr || op->OperandCount() <= operand)
					return false;
				// Cleared first so that the test below shows whether GetRange supplied a range.
				outRange = nullptr;
				outType = builder->GetRange(op->Operand(operand), outRange);
				return outRange != nullptr;
			}

			bool	AllLanesZero(const CCompilerIRRangesBuilder *builder, const SOp_Generic *op, u32 operand)
			{
				const SValueRange	*in = nullptr;
				s32					type = BaseType_Void;
				if (!InputRange(builder, op, operand, in, type))
					return false;
				const u32	lanes = Compiler::DimensionOf(type);
				// A type without lanes must not count as zero, which the loop alone would let
				// through.
				bool		zero = lanes != 0;
				for (u32 l = 0; l < lanes && zero; ++l)
					zero = LaneIsZero(*in, type, l);
				return zero;
			}

			// Per component: the full range, or [0, 0] where the input is zero.
			void	PerLaneRange(const CCompilerIRRangesBuilder *builder, const SOp_Generic *op, const SValueRange &full, SValueRange &out)
			{
				// The full range is written first, so each early return leaves a valid, merely
				// wider answer.
				out = full;
				const SValueRange	*in = nullptr;
				s32					type = BaseType_Void;
				if (!InputRange(builder, op, 0, in, type))
					return;
				const u32	lanes = Compiler::DimensionOf(type);
				// Input lane l describes output lane l, which holds for two-component inputs and
				// outputs but not for a flat index. For UV to coordinates with x exactly 0 and y
				// in [0, 1], x becomes [0, 0] and y keeps the full non-negative range.
				for (u32 l = 0; l < lanes && l < 4; ++l)
				{
					if (LaneIsZero(*in, type, l))
					{
						out.Min[l] = 0;
						out.Max[l] = 0;
						out.MinInclusive[l] = 1;
						out.MaxInclusive[l] = 1;
					}
				}
			}

			bool	RangeUVToCoords(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
			{
				PerLaneRange(builder, op, kRange_IntNonNegative, *out);
				return true;
			}

			// The flat index mixes both components, so each of them must be zero before the result
			// is known to be zero: coordinates (0, 5) are not texel 0.
			bool	RangeToID(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
			{
				*out = AllLanesZero(builder, op, 0) ? kRange_Zero : kRange_IntNonNegative;
				return true;
			}

			bool	RangeToUVPerLane(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
			{
				PerLaneRange(builder, op, kRange_FloatUnit, *out);
				return true;
			}

			// A single index decides both output components, so the lanes cannot be treated one by
			// one: index 0 makes both zero, and otherwise both get the unit range.
			bool	RangeIDToUV(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
			{
				*out = AllLanesZero(builder, op, 0) ? kRange_Zero : kRange_FloatUnit;
				return true;
			}

			bool	RangeIDToCoords(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
			{
				*out = AllLanesZero(builder, op, 0) ? kRange_Zero : kRange_IntNonNegative;
				return true;
			}

			// Ignores its operands. Operand 0 is the atlas index here, and a zero UV inside a tile
			// is the tile's corner, which need not be zero in the whole texture.
			bool	RangeUnit(const CCompilerIR *, CCompilerIRRangesBuilder *, const SIROptimizerOptions *, const SOp_Generic *, SValueRange *out)
			{
				*out = kRange_FloatUnit;
				return true;
			}

			// Leaves out the terminating zero, so the lengths match the text that CStringId is
			// built from.
			template<u32 N>
			constexpr u32	Len(const char (&)[N]) { return N - 1; }
		}

// Fills two neighbouring fields, the text and its length, from one literal so that they cannot
// drift apart.
#define QW_TEXEL_TEXT(s)	s, Len(s)
		// Rows follow the order of ETexelFunction. The final number is the conversion code:
		// coordinates to index is 1 * 4 + 2 = 6, index to coordinates 2 * 4 + 1 = 9. The two
		// functions that do not fuse use DropContext, whose argument is their full parameter
		// count: UV, address and context make 3, and the atlas index makes it 4.
		const STexelFunction	kTexelFunctions[kTexelFunctionCount] =
		{
			{ 1, 0, &Compose<UVToCoords>, &RangeUVToCoords, BaseType_Int2, BaseType_Float2, QW_TEXEL_TEXT("texelUVToCoords"),
			  QW_TEXEL_TEXT("Converts the input `UV` coordinates into the `int2` texel coordinates."), 1 },
			{ 1, 0, &Compose<UVToID>, &RangeToID, BaseType_Int, BaseType_Float2, QW_TEXEL_TEXT("texelUVToID"),
			  QW_TEXEL_TEXT("Converts the input `UV` coordinates into the flat texel index `ID`."), 2 },
			{ 0, 0, &Compose<CoordsToUV>, &RangeToUVPerLane, BaseType_Float2, BaseType_Int2, QW_TEXEL_TEXT("texelCoordsToUV"),
			  QW_TEXEL_TEXT("Converts the `int2` texel coordinates into its `UV` coordinates."), 4 },
			{ 0, 0, &Compose<CoordsToID>, &RangeToID, BaseType_Int, BaseType_Int2, QW_TEXEL_TEXT("texelCoordsToID"),
			  QW_TEXEL_TEXT("Converts the `int2` texel coordinates into its flat texel index `ID`."), 6 },
			{ 0, 0, &Compose<IDToUV>, &RangeIDToUV, BaseType_Float2, BaseType_Int, QW_TEXEL_TEXT("texelIDToUV"),
			  QW_TEXEL_TEXT("Converts the flat texel index `ID` into its `UV` coordinates."), 8 },
			{ 0, 0, &Compose<IDToCoords>, &RangeIDToCoords, BaseType_Int2, BaseType_Int, QW_TEXEL_TEXT("texelIDToCoords"),
			  QW_TEXEL_TEXT("Converts the flat texel index `ID` into its `int2` texel coordinates."), 9 },
			{ 1, 0, &DropContext<3>, &RangeToUVPerLane, BaseType_Float2, BaseType_Float2, QW_TEXEL_TEXT("texelUVToFrac"),
			  QW_TEXEL_TEXT("Computes the `[0,1]` sub-texel fraction to lerp between the 4 texels surrounding the input `UV`."), ~0u },
			{ 1, 1, &DropContext<4>, &RangeUnit, BaseType_Float2, BaseType_Float2, QW_TEXEL_TEXT("texelSubUVToGlobalUV"),
			  QW_TEXEL_TEXT("Converts an `UV` inside an atlas tile to a global `UV` in the entire texture."), ~0u },
		};
#undef QW_TEXEL_TEXT

		bool	DeclareTexelFunctions(CCompilerTypeClass &cls, const STypes &types)
		{
			for (const STexelFunction &entry : kTexelFunctions)
			{
				// A member short of a parameter (or of a default) would hand its
				// function other slots than it reads: any failure fails the
				// declaration.
				SCompilerFunctionDecl	*decl = AddMember(cls, entry.m_Name, entry.m_Doc, false);
				// The order is atlas index, input, address, context, the one
				// ComposeTexelConversions counts on when it strips the context and reads operand 0
				// as the input. The default address 1 is `textureAddr.wrap`.
				if (decl == nullptr ||
					(entry.m_HasAtlas != 0 && !AddParam(*decl, types.m_Float, SCompilerParamDecl::Flag_Stream)) ||
					!AddParam(*decl, types.OfBaseType(entry.m_InputType), SCompilerParamDecl::Flag_Stream) ||
					(entry.m_HasAddress != 0 && !AddDefaultedParam(*decl, types.m_Int, 0, IntConstant(types, 1))) ||
					!AddContextParam(*decl, types))
					return false;
				// The table holds built-in type codes, which have to be turned into this library's
				// type ids before they go into a declaration.
				decl->m_ResultType = s32(types.OfBaseType(entry.m_ReturnType));
				decl->m_CallFlags = Attr_Pure;
				SetHook(*decl, Slot_Fold, reinterpret_cast<void*>(&EvalUniformTexture));
				SetHook(*decl, Slot_Expand, reinterpret_cast<void*>(entry.m_Expand));
				SetHook(*decl, Slot_Range, reinterpret_cast<void*>(entry.m_Range));
			}
			return true;
		}
	}
}
