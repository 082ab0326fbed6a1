// Folding of calls: the external function's own folding callback; when it
// declines (or there is none), for a pure function on constant arguments,
// its native implementation run at compile time through its CPU binding.
#include "ir_constant_fold_internal.h"
#include "cp_cpu_bindings.h"

#include "kr_assert.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			namespace
			{
				struct SScratch
				{
					alignas(16) u8	m_Value[16];
					SCPUStreamView	m_View;
				};
			}

			bool	_EvalPureExternalFunctionFromConstantsIFP(const SOp_Generic &op, const SCompilerIRExternalFunction &function, const SCPUBinding &binding,
															  void *result, u32 resultSize, const void *object, const SCompilerIRConstant *const *constants)
			{
				const u32	n = op.OperandCount();
				// [result view][bound object][arguments], as the VM lays out the
				// same call: a stub shared by several implementations must see the
				// same slots here as at run time. A few inline, the rest from the
				// kernel allocator.
				TSmallArray<void*, 8>		slots;
				TSmallArray<SScratch, 6>	scratch;
				if (!slots.Resize(n + 2) || !scratch.Resize(n + 1))
					return false;
				u32		count = 0;
				void	*resultStorage = result;
				if ((function.m_Flags & 0x20u) != 0)
				{
					scratch[n].m_View.m_Data = result;
					scratch[n].m_View.m_Count = 1;
					scratch[n].m_View.m_Stride = resultSize;
					slots[count++] = &scratch[n].m_View;
					resultStorage = nullptr;
				}
				if (object != nullptr)
					slots[count++] = const_cast<void*>(object);
				for (u32 i = 0; i < n; ++i)
				{
					const CRegID	r = op.m_Operands[i];
					if (!r.Valid() || constants[i] == nullptr)
						return false;
					u32	size = 0;
					switch (r.TypeID())
					{
					case BaseType_Int:
					case BaseType_Float:
						size = 4;
						break;
					case BaseType_Int2:
					case BaseType_Float2:
						size = 8;
						break;
					case BaseType_Int3:
					case BaseType_Float3:
						size = 12;
						break;
					case BaseType_Int4:
					case BaseType_Float4:
					case BaseType_Quaternion:
						size = 16;
						break;
					default:
						return false;	// 64-bit, double and other types have no compile-time form
					}
					// The constant's own lanes stay untouched: the native function gets a copy.
					__builtin_memcpy(scratch[i].m_Value, constants[i]->m_Lanes, size);
					const bool	streams = i < function.m_Arguments.Count() && (function.m_Arguments[i].m_Flags & 4u) != 0;
					if (streams)
					{
						// One value for every lane: stride 0.
						scratch[i].m_View.m_Data = scratch[i].m_Value;
						scratch[i].m_View.m_Count = 1;
						scratch[i].m_View.m_Stride = 0;
						slots[count++] = &scratch[i].m_View;
					}
					else if (size <= 4)
					{
						void	*slot = nullptr;
						__builtin_memcpy(&slot, scratch[i].m_Value, 4);
						slots[count++] = slot;
					}
					else
						slots[count++] = scratch[i].m_Value;
				}
				QW_RELEASE_ASSERT_MESSAGE(binding.m_CallStub != nullptr, "%s", "cpuBinding.m_CallStub != null");
				// Nothing ran: no value to fold.
				if (binding.m_CallStub == nullptr || binding.m_Function == nullptr)
					return false;
				reinterpret_cast<FCPUCallStub>(binding.m_CallStub)(slots.Data(), count, binding.m_Function, resultStorage);
				return true;
			}

			namespace Fold
			{
				CRegID	FoldFunctionCall(const SContext &ctx)
				{
					const SOp_Generic	&op = ctx.m_Op;
					const TMemoryView<const SCompilerIRExternalFunction>	functions = ctx.m_IR.ExternalFunctions();
					if (op.m_SubOp >= functions.Count())
						return CRegID();
					const SCompilerIRExternalFunction	&fn = functions[op.m_SubOp];
					FFoldCallback	callback = reinterpret_cast<FFoldCallback>(fn.m_Callbacks[0]);
					if (callback != nullptr)
					{
						u32	out[4] = {};
						u32	outOperand = kInvalidIndex;
						// A callback that declines leaves the call to the binding below:
						// it only knows shortcuts, not the function's value.
						if (callback(ctx.m_IR, ctx.m_Options, op, ctx.m_Regs, ctx.m_Consts, ctx.m_Count, out, outOperand))
						{
							CRegID	result;
							if (!op.m_Result.Valid())
								result = CRegID(u64(1) << CRegID::kTypeShift);	// "void" constant 0: the call goes away
							else if (outOperand == kInvalidIndex)
								result = MakeConstant(ctx, ctx.m_ResultType, out);
							else if (outOperand < ctx.m_Count)
								result = ctx.m_Regs[outOperand];
							++ctx.m_Stats[SOptimizerStats::ConstantFoldFullCall];
							return result;
						}
					}

					// A pure native function on constants, bound to no object or to a
					// constant one whose data is known.
					if (!ctx.m_AllConstant || (fn.m_Flags & SCompilerIRExternalFunction::Flag_Pure) == 0 || !op.m_Result.Valid() ||
						ctx.m_ResultType == BaseType_Void || ctx.m_ResultType == BaseType_Class || !IsFoldableType(ctx.m_ResultType))
						return CRegID();
					const void	*object = nullptr;
					CStringId	prefix;
					if (fn.m_External != kInvalidIndex)
					{
						if (fn.m_External >= ctx.m_IR.Externals().Count())
							return CRegID();
						const CCompilerIRExternalsDef::SExternal	&ext = ctx.m_IR.Externals()[fn.m_External];
						if (ext.m_MetaType != MetaType_Constant || ext.m_Value == 0)
							return CRegID();
						object = reinterpret_cast<const void*>(ureg(ext.m_Value));
						prefix = ext.m_TypeName;
					}
					SCPUBindingKey		key;
					SExternalCallKey	call;
					call.m_Prefix = prefix;
					call.m_Name = fn.m_Name;
					call.m_Arguments = fn.m_Arguments.View();
					SCPUBinding	binding;
					if (!MangleExternalFunctionName(key, call) || key.View().Empty() || !FindCPUBinding(key.View(), binding))
						return CRegID();
					++ctx.m_Stats[SOptimizerStats::ConstantFoldFullCall];
					alignas(16) u32	out[4] = {};
					if (!_EvalPureExternalFunctionFromConstantsIFP(op, fn, binding, out, BaseTypeDesc(ctx.m_ResultType).m_Size, object, ctx.m_Consts))
						return CRegID();
					return MakeConstant(ctx, ctx.m_ResultType, out);
				}
			}
		}
	}
}
