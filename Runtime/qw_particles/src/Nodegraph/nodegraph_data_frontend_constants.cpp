/*
 * Builds constant nodes of the syntax tree from raw field values and reads such nodes back as
 * plain 32-bit words. The float, int and bool vector builders share one path: an orientation row
 * goes through Euler angles to a quaternion, another row becomes a vector with as many components
 * as its script type has, and an all-zero value collapses to the default constant of the type.
 * Reading back accepts only constant nodes and leaves zeros for whatever it cannot express. The
 * two vector helpers at the end stand apart from this path.
 */
#include "ps_nodegraph_frontend_constants.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_markers.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			CCompilerASTNode	*DefaultOf(CCompilerASTContext *context, const SCompilerLocation &location, s32 baseType)
			{
				// Without a context there is nothing to map the base type, so the invalid type id
				// is passed on.
				const u32	type = context != nullptr ? context->ScriptTypeOf(baseType) : Compiler::kInvalidTypeId;
				return CCompilerASTNodeConstantNone::Create(context, location, type);
			}

			// The quaternion of three Euler angles in radians, or the default
			// orientation when all three are zero.
			CCompilerASTNode	*Orientation(CCompilerASTContext *context, const SCompilerLocation &location, float x, float y, float z)
			{
				// A negative zero compares equal to 0.0f and takes the default too; a NaN angle
				// fails the test and goes on to the conversion.
				if (x == 0.0f && y == 0.0f && z == 0.0f)
					return DefaultOf(context, location, BaseType_Quaternion);
				const CQuaternion	q = CCoordinateFrame::QuaternionFromEulerAngles(CFloat3(x, y, z), CCoordinateFrame::GlobalFrame());
				const float			xyzw[4] = { q.x(), q.y(), q.z(), q.w() };
				return CCompilerASTNodeConstant<float>::CreateQuaternion(context, location, xyzw);
			}

			// Components of the row's script type, 0 when it has none (or is not
			// a bool, int or float vector).
			u32		VectorCount(const SDataTypeInfo &row)
			{
				// A negative script type marks a row that has none, so it is tested before
				// ScalarTypeOf is asked.
				const s32	scalar = row.m_ScriptType >= 0 ? Compiler::ScalarTypeOf(row.m_ScriptType) : s32(BaseType_Void);
				if (row.m_ScriptType < 0 || row.m_ScriptType == BaseType_Quaternion ||
					(scalar != BaseType_Bool && scalar != BaseType_Int && scalar != BaseType_Float))
					return 0;
				return Compiler::DimensionOf(row.m_ScriptType);
			}

			template<typename T, typename _Lane>
			CCompilerASTNode	*Vector(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row, const _Lane values[4])
			{
				// A row without a usable vector type counts 0 components: the loop does not run
				// and the row falls through to its default, which may be null.
				const u32	count = VectorCount(row);
				bool		nonZero = false;
				for (u32 i = 0; i < count; ++i)
					nonZero |= values[i] != _Lane(0);	// -0.0 == 0.0
				// Lanes past the count are not looked at: a float3 row with { 0, 0, 0, 5 } still
				// gets the default.
				if (!nonZero)
					return MakeDefaultConstant(context, location, row);
				if constexpr (sizeof(T) == 1)
					return CCompilerASTNodeConstant<bool>::CreateFromBytes(context, location, values, count);
				else
					return CCompilerASTNodeConstant<T>::CreateFromArray(context, location, values, count);
			}
		}

		CCompilerASTNode	*MakeBoolConstant(CCompilerASTContext *context, const SCompilerLocation &location, bool value)
		{
			return CCompilerASTNodeConstant<bool>::CreateScalar(context, location, value);
		}

		CCompilerASTNode	*MakeFloatConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row, const float values[4])
		{
			if (row.m_Type == DataType_Orientation)
				return Orientation(context, location, values[0], values[1], values[2]);
			return Vector<float>(context, location, row, values);
		}

		CCompilerASTNode	*MakeIntConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row, const s32 values[4])
		{
			// An orientation row stores floats whichever builder reads it.
			if (row.m_Type == DataType_Orientation)
			{
				float	f[3];
				// Copies the bits instead of converting them: the word 0x3F800000 becomes 1.0f,
				// where a cast would give 1065353216.
				__builtin_memcpy(f, values, sizeof(f));
				return Orientation(context, location, f[0], f[1], f[2]);
			}
			return Vector<s32>(context, location, row, values);
		}

		CCompilerASTNode	*MakeBoolVectorConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row, const u8 values[4])
		{
			if (row.m_Type == DataType_Orientation)
			{
				// Four bytes cannot hold three floats: only the first angle has
				// stored bits, the others read as zero.
				float	f[3] = {};
				__builtin_memcpy(&f[0], values, 4);
				return Orientation(context, location, f[0], f[1], f[2]);
			}
			return Vector<bool>(context, location, row, values);
		}

		CCompilerASTNode	*MakeDefaultConstant(CCompilerASTContext *context, const SCompilerLocation &location, const SDataTypeInfo &row)
		{
			// Tested before the script type, so an auto row gets the bool default even when it has
			// no script type.
			if (row.m_Type == DataType_Auto)
				return DefaultOf(context, location, BaseType_Bool);
			// Null means that the row has no constant form. Callers must handle it, as
			// EmitInactiveNode does by trying again with the bool row.
			if (row.m_ScriptType < 0 || (row.m_Flags & (DataTypeFlag_SamplerData | DataTypeFlag_Spatial)) != 0 || row.m_Type == DataType_Event)
				return nullptr;
			return DefaultOf(context, location, row.m_ScriptType);
		}

		void	ReadConstantValue(const CCompilerASTNode *node, u32 outWords[4], const SCompilerEnvironment *environment)
		{
			// Zeroed first, so that the early returns and the lanes beyond the count leave a
			// defined 0.
			for (u32 i = 0; i < 4; ++i)
				outWords[i] = 0;
			if (node == nullptr || !node->IsConstant() || node->SubClass() != CCompilerASTNodeConstantBase::ASTNodeGUID())
				return;
			s32	base = BaseType_Class;
			if (node->Context() != nullptr)
				base = node->Context()->ValueTypeOf(node->Type());
			else if (environment != nullptr && environment->m_TypeLibrary != nullptr && Compiler::IsValueTypeId(node->Type()))
			{
				const CCompilerTypeClass	*cls = environment->m_TypeLibrary->TypeClass(node->Type());
				base = cls != nullptr ? cls->BaseType() : s32(BaseType_Class);
			}
			if (base < 0 || base == BaseType_Quaternion)
				return;
			const s32	scalar = Compiler::ScalarTypeOf(base);
			const CCompilerASTNodeConstantBase	*constant = static_cast<const CCompilerASTNodeConstantBase*>(node);
			// The smaller of what the node stores and what its type holds, so that the loop
			// overruns neither.
			const u32	count = constant->ComponentCount() < Compiler::DimensionOf(base) ? constant->ComponentCount() : Compiler::DimensionOf(base);
			const u8	*lanes = constant->RawLanes();
			for (u32 i = 0; i < count && i < 4; ++i)
			{
				// Bool lanes lie one byte apart and are normalised to 0 or 1; int and float lanes
				// lie four bytes apart and keep their bits, so 1.0f reads as 0x3F800000.
				if (scalar == BaseType_Bool)
					outWords[i] = lanes[i] != 0 ? 1u : 0u;
				else if (scalar == BaseType_Int || scalar == BaseType_Float)
					__builtin_memcpy(&outWords[i], lanes + 4 * i, 4);
			}
		}

		CFloat3	DegreesToRadians3(const CFloat3 &degrees)
		{
			// Pi / 180: 180 degrees give about 3.14159.
			const float	k = 0.017453294f;
			return CFloat3(degrees.x() * k, degrees.y() * k, degrees.z() * k);
		}

		CInt3	AbsInt3(const CInt3 &values)
		{
			CInt3	out;
			// The negation is done in unsigned arithmetic to avoid signed overflow: -5 gives 5,
			// while the smallest s32 wraps to itself and stays negative.
			for (u32 i = 0; i < 3; ++i)
				out[i] = values[i] < 0 ? s32(0u - u32(values[i])) : values[i];
			return out;
		}
	}
}
