// Optimiser hooks and call-node builders of the texture types.
//
// Folds that read the texture need a bound CPU sampler, the static-resource
// switch, and, when the sampler has an image, a uniform one: then every
// sample is the one texel, the density is flat, and a density-driven UV is a
// plain uniform draw. Splits and merges trade a full sample whose result is
// read one channel at a time for single-channel calls and back.
#include "samplers_image_internal.h"

#include "im_image.h"
#include "im_sampler.h"
#include "mt_half_float.h"
#include "kr_locks.h"

#include "cp_ir_ops.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_operator_table.h"

#include <cstring>

namespace Flarewisp
{
	namespace ImageScript
	{
		using namespace Compiler::IR;
		using namespace SamplerScript;

		namespace
		{
			// Compiles on several threads may analyse one image at once.
			CCriticalSection	&UniformityLock()
			{
				// C++ initialises a local static once even when threads race to it, so the first
				// two callers already share one lock.
				static CCriticalSection	lock;
				return lock;
			}

			// Constants travel as raw 32-bit words, so the bits are copied and not converted: 1.0f
			// is stored as 0x3F800000, not as 1.
			void	StoreFloats(u32 out[4], const float v[4])
			{
				memcpy(out, v, 16);
			}

			// The call's operand count once the context may have gone: n or n - 1.
			bool	ArityMatches(const SOp_Generic &op, u32 n)
			{
				const u32	c = op.OperandCount();
				return op.m_Opcode == Opcode_FunctionCall && (c == n || c + 1 == n);
			}

			// Reads lane 0 as a signed integer. It returns false and leaves the output untouched
			// when the register holds no constant. The constant's type is not checked, so use it
			// only on operands declared as integers.
			bool	ConstantInt(const CCompilerIRFunctionEditor &editor, CRegID reg, s32 &out)
			{
				const SCompilerIRConstant	*c = ConstantOf(editor, reg);
				if (c == nullptr)
					return false;
				out = s32(c->m_Lanes[0]);
				return true;
			}

			bool	IsFullTextureSampler(const CCompilerIR &ir, const SOp_Generic &op)
			{
				const CCompilerIRExternalsDef::SExternal	*ext = CallSampler(ir, op);
				return ext != nullptr && ext->m_TypeName == CStringId("samplerTexture4");
			}

			//--------------------------------------------------------------------
			// Split: a full sample read only through one component.

			bool	SplitCall(CCompilerIRFunctionEditor &editor, u32 position, u32 n, const char *twinName, u32 channelSlot)
			{
				CFunction	*fn = editor.Function();
				CCompilerIR	*ir = editor.IR();
				if (!ArityMatches(fn->At(position), n))
					return false;
				// The call may already have lost its context here, so every later exit returns
				// this flag instead of false: the edit is reported even when the split is given
				// up.
				const bool	dropped = StripContext(editor, position, n);
				const SOp_Generic	&call = fn->At(position);
				const SCompilerIRExternalFunction	*callee = CalledFunction(*ir, call);
				const CRegID	result = call.m_Result;
				// The channel operand is inserted at channelSlot, so that many operands must come
				// before it. Equality is allowed: a read without its context has one operand, and
				// the channel is then appended as the second.
				if (callee == nullptr || !result.Valid() || call.OperandCount() < channelSlot)
					return dropped;
				TArray<u32>	swizzles;
				// Holds the one component in use as a lane code from 1 to 4; 0 means none has been
				// seen yet.
				u32			component = 0;
				for (u32 p = position + 1; p < fn->Count(); ++p)
				{
					const SOp_Generic	&op = fn->At(p);
					if (op.m_Opcode == Opcode_NOP)
						continue;
					for (u32 i = 0; i < op.OperandCount(); ++i)
					{
						// Registers are compared after resolution, so a use through a replaced
						// register is found as well.
						if (editor.ResolveRegister(op.Operand(i)) != result)
							continue;
						// A use that is not the source of a swizzle may need the whole vector,
						// which rules out the split.
						if (i != 0 || op.m_Opcode != Opcode_VectorSwizzler || op.m_LaneCount == 0)
							return dropped;
						for (u32 l = 0; l < op.m_LaneCount; ++l)
						{
							// Every lane of every swizzle must name the same component. Lanes 3, 3
							// pass and set the component to 3; lanes 1, 3 end the attempt.
							const u32	c = op.m_Lanes[l];
							if (c < 1 || c > 4 || (component != 0 && c != component))
								return dropped;
							component = c;
						}
						if (swizzles.PushBack(p) == kInvalidIndex)
							return dropped;
					}
				}
				if (swizzles.Empty())
					return dropped;
				SCompilerIRExternalFunction	twin;
				// The twin has one operand more than the full call, and its context hook is chosen
				// by that count: 3 for a read, 5 for a sample, 6 for an atlas sample.
				if (!MakeSignature(twin, twinName, callee->m_External, BaseType_Float, Attr_Pure, reinterpret_cast<void*>(&EvalUniformTexture),
								   reinterpret_cast<void*>(n == 2 ? &DropContext<3> : n == 4 ? &DropContext<5> : &DropContext<6>), nullptr, nullptr))
					return dropped;
				// The signature gets its integer argument in front of argument channelSlot, or at
				// the end if the callee has exactly that many. The operand loop below follows the
				// same rule; the two must stay in step, or values would land in the wrong
				// parameters.
				for (u32 i = 0; i < callee->m_Arguments.Count(); ++i)
				{
					if (i == channelSlot && !AddArgument(twin, BaseType_Int, CStringId("int"), 0))
						return dropped;
					if (!AddArgument(twin, callee->m_Arguments[i]))
						return dropped;
				}
				if (callee->m_Arguments.Count() == channelSlot && !AddArgument(twin, BaseType_Int, CStringId("int"), 0))
					return dropped;
				const u32	index = FindOrAddFunction(*ir, twin);
				// Lane codes start at 1 and channels at 0, so component 3 becomes channel 2.
				const CRegID	channel = index != kInvalidIndex ? editor.NewConstantInt(BaseType_Int, s32(component - 1)) : CRegID();
				const CRegID	single = channel.Valid() ? editor.NewRegister(result.MetaType(), BaseType_Float, position) : CRegID();
				if (!single.Valid())
					return dropped;
				// The new operand list is completed before the call is touched, so running out of
				// memory here leaves the original operands in place. With slot 1, operands a, b, c
				// become a, channel, b, c.
				TSmallArray<CRegID, 8>	args;
				for (u32 i = 0; i < call.OperandCount(); ++i)
				{
					if ((i == channelSlot && args.PushBack(channel) == kInvalidIndex) || args.PushBack(call.Operand(i)) == kInvalidIndex)
						return dropped;
				}
				if (call.OperandCount() == channelSlot && args.PushBack(channel) == kInvalidIndex)
					return dropped;
				// The call and its recorded swizzles have to change together: the call now yields
				// a single float, and an old lane code such as 3 would ask for a component that it
				// does not have.
				SOp_Generic	&target = fn->At(position);
				target.m_Operands.Clear();
				for (u32 i = 0; i < args.Count(); ++i)
					target.AppendOperand(args[i]);
				target.m_SubOp = index;
				target.m_NameWord = twin.m_Name.Id();
				target.m_Result = single;
				for (u32 p : swizzles)
				{
					SOp_Generic	&swz = fn->At(p);
					swz.m_Operands[0] = single;
					// The scalar has just one component, so each lane reads component 1. A swizzle
					// with lanes 3, 3 becomes 1, 1 and keeps its width.
					for (u32 l = 0; l < swz.m_LaneCount; ++l)
						swz.m_Lanes[l] = 1;
				}
				return true;
			}

			//--------------------------------------------------------------------
			// Merge: the four channels of one sample read separately.

			bool	MergeCalls(CCompilerIRFunctionEditor &editor, u32 position, u32 n, const char *twinName, u32 channelSlot)
			{
				CFunction	*fn = editor.Function();
				CCompilerIR	*ir = editor.IR();
				if (!ArityMatches(fn->At(position), n))
					return false;
				// As in SplitCall, later exits report whether the context was removed, even if no
				// merge follows.
				const bool	dropped = StripContext(editor, position, n);
				const SOp_Generic	&call = fn->At(position);
				const SCompilerIRExternalFunction	*callee = CalledFunction(*ir, call);
				// A single-channel texture type has no four-channel sample to merge into.
				if (callee == nullptr || call.OperandCount() <= channelSlot || !IsFullTextureSampler(*ir, call))
					return dropped;
				const u32	count = call.OperandCount();
				// Here n counts the channel and the context: a sampleChannel call with n = 5 has
				// five operands with its context and four without.
				const bool	hasContext = count == n;
				s32			first = -1;
				if (!ConstantInt(editor, call.Operand(channelSlot), first) || first < 0 || first > 3)
					return dropped;
				// One list per channel, because the same channel may be read more than once; each
				// of those calls is then served by the one full sample.
				TArray<u32>	byChannel[4];
				// The scan runs forward from the call itself, so a full sample inserted at this
				// position comes before every call it replaces.
				for (u32 p = position; p < fn->Count(); ++p)
				{
					const SOp_Generic	&op = fn->At(p);
					if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp != call.m_SubOp || op.m_ExternalIndex != call.m_ExternalIndex || op.OperandCount() != count)
						continue;
					bool	same = true;
					for (u32 i = 0; i < count && same; ++i)
					{
						// The channel is expected to differ and the context is left out of the
						// comparison. Each other operand must resolve to the same register, or the
						// calls read different places.
						if (i == channelSlot || (hasContext && i + 1 == count))
							continue;
						same = editor.ResolveRegister(op.Operand(i)) == editor.ResolveRegister(call.Operand(i));
					}
					s32	c = -1;
					if (!same || !ConstantInt(editor, op.Operand(channelSlot), c) || c < 0 || c > 3)
						continue;
					if (byChannel[c].PushBack(p) == kInvalidIndex)
						return dropped;
				}
				// All four channels must be present. This also keeps a lone channel call made by
				// SplitCall from being turned straight back into a full sample.
				for (const TArray<u32> &list : byChannel)
				{
					if (list.Empty())
						return dropped;
				}
				SCompilerIRExternalFunction	twin;
				// The merged call loses the channel operand, so its context hook is for n - 1
				// operands: 2 for a read, 4 for a sample, 5 for an atlas sample.
				if (!MakeSignature(twin, twinName, callee->m_External, BaseType_Float4, Attr_Pure, reinterpret_cast<void*>(&EvalUniformTexture),
								   reinterpret_cast<void*>(n == 3 ? &DropContext<2> : n == 5 ? &DropContext<4> : &DropContext<5>), nullptr, nullptr))
					return dropped;
				TSmallArray<CRegID, 8>	args;
				// The channel is skipped in the signature and again in the operand list below,
				// which keeps arguments and operands aligned.
				for (u32 i = 0; i < callee->m_Arguments.Count(); ++i)
				{
					if (i != channelSlot && !AddArgument(twin, callee->m_Arguments[i]))
						return dropped;
				}
				for (u32 i = 0; i < count; ++i)
				{
					if (i != channelSlot && args.PushBack(call.Operand(i)) == kInvalidIndex)
						return dropped;
				}
				const u32	index = FindOrAddFunction(*ir, twin);
				if (index == kInvalidIndex)
					return dropped;
				// Copied by value, because the insertion below moves the instruction this
				// reference points to.
				const SCompilerLocation	location = call.m_Location;
				bool	allArgs = false;
				const CRegID	full = editor.InsertFunctionCall(position, location, index, BaseType_Float4, TMemoryView<const CRegID>(args.Data(), args.Count()), call.m_Aux, &allArgs);
				if (!full.Valid() || !allArgs)
				{
					// A call inserted without all its operands must not stay. The function index
					// tells the new call from the old one, which uses a different index, so only
					// the new one is removed.
					if (fn->At(position).m_Opcode == Opcode_FunctionCall && fn->At(position).m_SubOp == index)
						editor.KillInstruction(position, CRegID());
					return dropped;
				}
				for (u32 c = 0; c < 4; ++c)
				{
					for (u32 p : byChannel[c])
					{
						// The insertion pushed every recorded call down by one: a call found at 7
						// is now at 8. It is rewritten in place and keeps its result register, so
						// its readers need no change.
						SOp_Generic	&op = fn->At(p + 1);
						op.m_Opcode = Opcode_VectorSwizzler;
						op.m_Operands.Clear();
						op.AppendOperand(full);
						op.m_LaneCount = 1;
						// Channel 0 is lane code 1, up to channel 3 as lane code 4.
						op.m_Lanes[0] = u8(c + 1);
						// The fields that belong to a function call are reset, so the swizzle no
						// longer refers to a function or an external.
						op.m_SubOp = kInvalidIndex;
						op.m_ExternalIndex = kInvalidIndex;
						op.m_NameWord = 0;
						op.m_Streamed = 0;
					}
				}
				return true;
			}

			//--------------------------------------------------------------------
			// Density folds

			// The sampler and image of a call that may be folded from sampler data.
			bool	FoldableSampler(const CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, CImage *&outImage)
			{
				// Success with a null image means a sampler is bound but has no image. Callers
				// must tell that case from a uniform image.
				const void	*sampler = nullptr;
				return UniformSamplerOfCall(ir, options.m_Switches, op, sampler, outImage);
			}

			// Replaces the remapping of a UV by the UV clamped to 0..1, which is all that remains
			// of it when the density is flat. The mode operand directly after the UV has to be a
			// constant.
			bool	RemapDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, u32 n, u32 uvSlot)
			{
				CFunction	*fn = editor.Function();
				if (!ArityMatches(fn->At(position), n))
					return false;
				const bool	dropped = StripContext(editor, position, n);
				const SOp_Generic	&call = fn->At(position);
				CImage		*image = nullptr;
				s32			mode = 0;
				if (call.OperandCount() <= uvSlot + 1 || !FoldableSampler(*editor.IR(), options, call, image) ||
					!ConstantInt(editor, call.Operand(uvSlot + 1), mode))
					return dropped;
				// Mode 0 keeps its call as long as there is an image. Without an image, every
				// constant mode folds.
				if (mode == 0 && image != nullptr)
					return dropped;
				// The UV register and the location are taken before the insertion, which shifts
				// the call they come from.
				const CRegID	uv = editor.ResolveRegister(call.Operand(uvSlot));
				const SCompilerLocation	location = call.m_Location;
				const CRegID	clamped = editor.InsertMathFunc1(position, location, SOp_MathFunc::Saturate, uv);
				if (!clamped.Valid())
					return dropped;
				// The clamp now stands at the call's old position and the call one further on; the
				// clamped register takes over its result.
				editor.KillInstruction(position + 1, clamped);
				return true;
			}

			// Replaces a density-driven draw by rand between (0, 0) and (1, 1). The rewrite
			// inserts two instructions, the load of the random context and the rand call, and then
			// removes the original.
			bool	SampleDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, u32 n, u32 modeSlot)
			{
				CFunction	*fn = editor.Function();
				CCompilerIR	*ir = editor.IR();
				if (!ArityMatches(fn->At(position), n))
					return false;
				const bool	dropped = StripContext(editor, position, n);
				const SOp_Generic	&call = fn->At(position);
				CImage		*image = nullptr;
				s32			mode = 0;
				if (call.OperandCount() <= modeSlot || !FoldableSampler(*ir, options, call, image) || !ConstantInt(editor, call.Operand(modeSlot), mode))
					return dropped;
				if (mode == 0 && image != nullptr)
					return dropped;
				u32	random = kInvalidIndex;
				// The fold uses a RandContext external that the program already has. If there is
				// none, the call stays, as the fold does not add one.
				for (u32 e = 0; e < ir->Externals().Count() && random == kInvalidIndex; ++e)
				{
					if (ir->Externals()[e].m_Name == CStringId("RandContext"))
						random = e;
				}
				if (random == kInvalidIndex)
					return dropped;
				const float	zero[2] = { 0.0f, 0.0f };
				const float	one[2] = { 1.0f, 1.0f };
				const CRegID	lo = editor.NewConstant(BaseType_Float2, zero, sizeof(zero));
				const CRegID	hi = editor.NewConstant(BaseType_Float2, one, sizeof(one));
				// Marked impure, unlike the texture functions built above: two draws with equal
				// arguments must not be taken for one value.
				SCompilerIRExternalFunction	rand;
				if (!lo.Valid() || !hi.Valid() ||
					!MakeSignature(rand, "rand", kInvalidIndex, BaseType_Float2, Attr_Impure, nullptr, nullptr, nullptr, nullptr) ||
					!AddArgument(rand, BaseType_Float2, CStringId("float2"), SCompilerParamDecl::Flag_Stream) ||
					!AddArgument(rand, BaseType_Float2, CStringId("float2"), SCompilerParamDecl::Flag_Stream) ||
					!AddArgument(rand, BaseType_Class, CStringId("RandCtx"), SCompilerParamDecl::Flag_Stream))
					return dropped;
				const u32	index = FindOrAddFunction(*ir, rand);
				if (index == kInvalidIndex)
					return dropped;
				const SCompilerLocation	location = call.m_Location;
				// The context load goes in first, because the rand call after it takes the loaded
				// register as its third operand.
				const CRegID	context = editor.InsertLoadExternal(position, location, random);
				if (!context.Valid())
					return dropped;
				const CRegID	args[3] = { lo, hi, context };
				const CRegID	draw = editor.InsertFunctionCall(position + 1, location, index, BaseType_Float2, TMemoryView<const CRegID>(args, 3), 0);
				// The context load is already in the function, so this reports a change although
				// the original call remains.
				if (!draw.Valid())
					return true;
				// Two insertions have moved the original call from position to position + 2.
				editor.KillInstruction(position + 2, draw);
				return true;
			}

			//--------------------------------------------------------------------
			// Builders

			CCompilerASTNode	*MemberCall(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *object, const char *name,
											TMemoryView<CCompilerASTNode* const> arguments)
			{
				// A member name waits for its '.' (the parser's anonymous name).
				CCompilerASTNodeSymbolName	*symbol = CCompilerASTNodeSymbolName::Create(context, location, CStringView(name), true, nullptr);
				// Failing to create the name or to attach its arguments gives null, which
				// BuildAtlasCall passes on to its own caller.
				if (symbol == nullptr || !symbol->SetArguments(arguments))
					return nullptr;
				return CCompilerASTNodeOperator::Create(context, location, Compiler::Operator_Member, object, symbol);
			}

			// s.f(i, uv, rest..., ctx) becomes s.f(s.texelSubUVToGlobalUV(i, uv, address, ctx), rest..., ctx).
			CCompilerASTNode	*BuildAtlasCall(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *object,
												TMemoryView<CCompilerASTNode* const> arguments, const char *name, u32 expected)
			{
				// The expected count includes the context: 5 for sample and 6 for sampleChannel.
				// It is checked before any argument is indexed.
				if (arguments.Count() != expected)
				{
					context->ErrorCodeAt(116, location, "syntax error: '%s' function expects %d parameters, got %d", name, s32(expected), s32(arguments.Count()));
					return nullptr;
				}
				if (object == nullptr)
				{
					context->ErrorCodeAt(152, location, "syntax error: '%s' is a member function, must be called on an image sampler", name);
					return nullptr;
				}
				// A null argument ends the build without a message of its own.
				for (u32 i = 0; i < arguments.Count(); ++i)
				{
					if (arguments[i] == nullptr)
						return nullptr;
				}
				// The context is the last argument and the address mode the one before it. With
				// five arguments these are numbers 4 and 3, so the inner call receives arguments
				// 0, 1, 3 and 4.
				CCompilerASTNode	*const	ctx = arguments[expected - 1];
				CCompilerASTNode	*const	address = arguments[expected - 2];
				CCompilerASTNode	*const	toGlobal[4] = { arguments[0], arguments[1], address, ctx };
				// The object is read twice: the inner call gets its own copy of it.
				CCompilerASTNode	*inner = object->Current()->CloneInto(context);
				CCompilerASTNode	*global = inner != nullptr ? MemberCall(context, location, inner, "texelSubUVToGlobalUV", TMemoryView<CCompilerASTNode* const>(toGlobal, 4)) : nullptr;
				if (global == nullptr)
					return nullptr;
				// The global UV takes the place of both index and UV, leaving one argument fewer
				// than expected. Six arguments fill all five places, so a longer form would need a
				// larger array.
				CCompilerASTNode	*rest[5] = { global };
				u32	count = 1;
				for (u32 i = 2; i < expected; ++i)
					rest[count++] = arguments[i];
				return MemberCall(context, location, object, name, TMemoryView<CCompilerASTNode* const>(rest, count));
			}
		}

		//------------------------------------------------------------------------

		bool	IsUniformImage(CImage &image)
		{
			// Held over the flag test as well as the analysis, so a second thread waits and then
			// reads the finished flags.
			CCriticalSectionScope	lock(UniformityLock());
			// These formats count as not uniform whatever they contain, and are turned away before
			// any analysis.
			if (image.m_Format == CImage::Format_Lum8 || (CImage::FormatFlags(image.m_Format) & CImage::FormatFlag_Compressed) != 0)
				return false;
			// The analysis runs only while the image's properties have not been computed;
			// otherwise the stored flag answers.
			if ((image.m_Flags & CImage::Flag_PropertiesComputed) == 0)
				image.UpdateProperties(CImage::Flag_ConstantColor);
			return (image.m_Flags & CImage::Flag_ConstantColor) != 0;
		}

		bool	UniformSamplerOfCall(const CCompilerIR &ir, u32 switches, const SOp_Generic &op, const void *&outSampler, CImage *&outImage)
		{
			// There are three outcomes: no bound sampler gives false, a sampler without an image
			// gives true with a null image, and an image decides by its uniformity. Both outputs
			// are written in every case, so a filled outImage does not by itself mean success.
			outSampler = BoundSamplerObject(ir, switches, op);
			outImage = nullptr;
			if (outSampler == nullptr)
				return false;
			outImage = TextureSamplerImage(outSampler);
			return outImage == nullptr || IsUniformImage(*outImage);
		}

		// Returns one texel as four floats. It looks only at the start of one map, so the result
		// describes the image only if the caller has already found it uniform.
		bool	ReadUniformTexel(const CImage &image, float out[4])
		{
			if (image.m_Frames.Empty() || image.m_Frames[0].m_Maps.Empty())
				return false;
			const CImageMap	&map = image.m_Frames[0].m_Maps.Last();
			const CUint3	size = map.m_Size;
			// The buffer must cover the whole surface before any byte is read, and a zero-sized
			// map is refused.
			if (u64(size.x()) * size.y() == 0 || map.m_RawData == nullptr || !CImage::SurfaceBufferCovers(image.m_Format, size, map.m_RawData->DataSize()))
				return false;
			const u8	*texel = map.m_RawData->Data();
			switch (image.m_Format)
			{
			case CImage::Format_LumAlpha8:
				// Luminance fills the first three channels and the second byte is alpha. Bytes 51
				// and 255 give 0.2 and 1.0.
				out[0] = out[1] = out[2] = float(texel[0]) / 255.0f;
				out[3] = float(texel[1]) / 255.0f;
				return true;
			case CImage::Format_BGR8:
				for (u32 i = 0; i < 3; ++i)
					out[i] = float(texel[i]) / 255.0f;
				out[3] = 1.0f;
				return true;
			case CImage::Format_Fp32LumAlpha:
			{
				float	la[2];
				// Copied bytewise, since a byte buffer promises no alignment for floats.
				memcpy(la, texel, sizeof(la));
				out[0] = out[1] = out[2] = la[0];
				out[3] = la[1];
				return true;
			}
			case CImage::Format_Fp16Lum:
			case CImage::Format_Fp16LumAlpha:
			{
				u16	la[2] = { 0, 0 };
				// The format without alpha has only two bytes per texel, so copying four could run
				// past the end of a 1 x 1 map.
				memcpy(la, texel, image.m_Format == CImage::Format_Fp16Lum ? 2 : 4);
				out[0] = out[1] = out[2] = HalfFloat::ToFloat(la[0]);
				out[3] = image.m_Format == CImage::Format_Fp16Lum ? 1.0f : HalfFloat::ToFloat(la[1]);
				return true;
			}
			case CImage::Format_BGRA8:
			case CImage::Format_BGRA8_sRGB:
			case CImage::Format_BGRA4:
			case CImage::Format_BGRA4_sRGB:
			case CImage::Format_BC1:
			case CImage::Format_BC1_sRGB:
			case CImage::Format_Fp32Lum:
			case CImage::Format_Fp32RGBA:
			case CImage::Format_Fp16RGBA:
			{
				// These formats are decoded by a temporary image sampler, set up on the same bytes
				// and asked for the texel at index 0.
				CImageSampler	sampler;
				if (!sampler.SetupFromRaw(texel, CUint2(size.x(), size.y()), image.m_Format))
					return false;
				const s32	index = 0;
				alignas(16) CFloat4	value;
				if (!sampler.Read(TStridedMemoryView<const s32>(&index, 1), TStridedMemoryView<CFloat4>(&value, 1)))
					return false;
				for (u32 i = 0; i < 4; ++i)
					out[i] = value[i];
				return true;
			}
			default:
				// Any other format is reported as unreadable, so EvalUniformTexture leaves the
				// call unfolded.
				return false;
			}
		}

		// Folds a texture read to a constant once the sampler is known to give the same texel
		// everywhere. A false result means that no constant was produced.
		bool	EvalUniformTexture(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *, const SCompilerIRConstant *const *constants,
								   u32 operandCount, u32 out[4], u32 &)
		{
			const void	*sampler = nullptr;
			CImage		*image = nullptr;
			if (!UniformSamplerOfCall(ir, options.m_Switches, op, sampler, image))
				return false;
			// Only the texel reads answer with the texel: the texel coordinate
			// functions depend on the texture's size, not on its colour.
			const SCompilerIRExternalFunction	*fn = CalledFunction(ir, op);
			if (fn == nullptr)
				return false;
			const bool	channel = fn->m_Name == CStringId("sampleChannel") || fn->m_Name == CStringId("readChannel");
			if (!channel && fn->m_Name != CStringId("sample") && fn->m_Name != CStringId("read"))
				return false;
			// A sampler without an image keeps these zeros, so a full read of it folds to (0, 0,
			// 0, 0).
			float	texel[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			if (image != nullptr && !ReadUniformTexel(*image, texel))
				return false;
			if (channel)
			{
				if (operandCount < 2 || constants[1] == nullptr || constants[1]->m_Lanes[0] > 3)
					return false;
				const float	one[4] = { texel[constants[1]->m_Lanes[0]], 0.0f, 0.0f, 0.0f };
				StoreFloats(out, one);
				return true;
			}
			StoreFloats(out, texel);
			return true;
		}

		// A full sample has four operands with its context, and the channel goes in as operand 1,
		// after the UV.
		bool	SplitSample(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return SplitCall(editor, position, 4, "sampleChannel", 1);
		}

		// The atlas form starts with the index and the UV, which moves the channel to operand 2
		// and the count to five.
		bool	SplitAtlasSample(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return SplitCall(editor, position, 5, "sampleChannel", 2);
		}

		// A read has just a coordinate and a context, so the channel goes between them.
		bool	SplitRead(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return SplitCall(editor, position, 2, "readChannel", 1);
		}

		// Counts are one higher than in SplitSample because the channel operand is already there:
		// five against four.
		bool	MergeSampleChannels(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return MergeCalls(editor, position, 5, "sample", 1);
		}

		// The reverse of SplitAtlasSample, with six operands and the channel at operand 2.
		bool	MergeAtlasSampleChannels(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return MergeCalls(editor, position, 6, "sample", 2);
		}

		bool	MergeReadChannels(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return MergeCalls(editor, position, 3, "read", 1);
		}

		// The UV is operand 0 and the mode operand 1, with the context as the third.
		bool	FoldRemapDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
		{
			return RemapDensity(editor, options, position, 3, 0);
		}

		// A leading operand shifts the UV to 1 and the mode to 2.
		bool	FoldAtlasRemapDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
		{
			return RemapDensity(editor, options, position, 4, 1);
		}

		// The mode is operand 0 here; in the atlas form below it is operand 1 of four.
		bool	FoldSampleDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
		{
			return SampleDensity(editor, options, position, 3, 0);
		}

		bool	FoldAtlasSampleDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
		{
			return SampleDensity(editor, options, position, 4, 1);
		}

		// Five script arguments leave a plain sample call with four, the operand count that
		// SplitSample expects.
		CCompilerASTNode	*BuildAtlasSample(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
											  CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
		{
			return BuildAtlasCall(context, location, object, arguments, "sample", 5);
		}

		// Six arguments become a plain sampleChannel call with five, which is the count
		// MergeSampleChannels looks for.
		CCompilerASTNode	*BuildAtlasSampleChannel(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
													 CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &)
		{
			return BuildAtlasCall(context, location, object, arguments, "sampleChannel", 6);
		}
	}
}
