/*
 * Traces a curve register back to the external load that defines it, takes the curve sampler from
 * that external, and reports the curve's value if it is constant; outValue is written only on
 * success.
 */
#include "scripts_curve_constant.h"
#include "scripts_ir.h"

#include "ps_samplers_curve.h"

namespace Flarewisp
{
	namespace ScriptsIR
	{
		using namespace Compiler::IR;

		bool	ConstantCurveValue(const CCompilerIRFunctionEditor &editor, CRegID curve, float &outValue)
		{
			const u32	def = DefiningPosition(editor, curve);
			if (def == kInvalidIndex || editor.IR() == nullptr)
				return false;
			const SOp_Generic	&load = editor.Function()->At(def);
			const CCompilerIR	&ir = *editor.IR();
			if (load.m_Opcode != Opcode_LoadExternal || load.m_ExternalIndex >= ir.Externals().Count())
				return false;
			const CParticleSamplerCPU_Curve	*sampler = reinterpret_cast<const CParticleSamplerCPU_Curve*>(ureg(ir.Externals()[load.m_ExternalIndex].m_Value));
			if (sampler == nullptr || sampler->CurveResourceDescriptor() == nullptr)
				return false;
			SCurveRange	request;
			request.Reset();
			// The negated equality also refuses a NaN bound, which a plain != would too, but < or
			// > would not. Only component 0 is compared and returned.
			if (!sampler->GetOptimizedCurve(request, false) || request.m_Model.m_Kind != CurveModel_Constant ||
				!(request.m_ValueMin[0] == request.m_ValueMax[0]))
				return false;
			outValue = request.m_ValueMin[0];
			return true;
		}
	}
}
