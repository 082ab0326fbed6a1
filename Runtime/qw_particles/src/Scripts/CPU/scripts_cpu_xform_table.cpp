// The transform functions' table.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_xform.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Every name of one kind reaches one implementation: the mask, not
				// the name, says what is converted.
				const SFunctionEntry	kXFormEntries[] =
				{
					{ "", "xform_l2l_f_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "xform_l2w_f_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "xform_w2l_f_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "xform_w2w_f_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "xform_l2l_d_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "xform_l2w_d_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "xform_w2l_d_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "xform_w2w_d_masked_float3_int_pCtxS", Bind(&_FnXForm_Float3_Masked) },
					{ "", "dxformdt_l2l_f_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdt_l2w_f_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdt_w2l_f_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdt_w2w_f_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdt_l2l_d_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdt_l2w_d_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdt_w2l_d_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdt_w2w_d_masked_float3_int_pCtxS", Bind(&_FndXFormdt_Float3_Masked) },
					{ "", "dxformdx_l2l_f_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "dxformdx_l2w_f_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "dxformdx_w2l_f_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "dxformdx_w2w_f_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "dxformdx_l2l_d_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "dxformdx_l2w_d_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "dxformdx_w2l_d_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "dxformdx_w2w_d_masked_float3_int_pCtxS", Bind(&_FndXFormdx_Float3_Masked) },
					{ "", "xform_l2l_d_masked_orientation_int_pCtxS", Bind(&_FnXForm_Orientation_Masked) },
					{ "", "xform_l2w_d_masked_orientation_int_pCtxS", Bind(&_FnXForm_Orientation_Masked) },
					{ "", "xform_w2l_d_masked_orientation_int_pCtxS", Bind(&_FnXForm_Orientation_Masked) },
					{ "", "xform_w2w_d_masked_orientation_int_pCtxS", Bind(&_FnXForm_Orientation_Masked) },
				};
			}

			// Hands out a view over the table itself, with no copy. The array is const and has
			// static storage, so callers may keep the view but can't change rows through it.
			TMemoryView<const SFunctionEntry>	XFormFunctionEntries()
			{
				// The count comes from the array's own size, so a new row is included without
				// another edit. It now gives 28: eight names (four space pairs, each in f and d)
				// for each of the three float3 kinds, plus four orientation names, which exist in
				// d only. This works because kXFormEntries is visible here as an array; through a
				// pointer, the division would no longer give the row count.
				return TMemoryView<const SFunctionEntry>(kXFormEntries, sizeof(kXFormEntries) / sizeof(kXFormEntries[0]));
			}

			// Registers exactly the rows that XFormFunctionEntries() reports, so the list a caller
			// can read and the list that gets registered can't drift apart. The result of
			// RegisterFunctionTable is passed on as it is and nothing is logged here, so a caller
			// that cares about failure has to test it.
			bool	RegisterXFormFunctions() { return RegisterFunctionTable(XFormFunctionEntries()); }
		}
	}
}
