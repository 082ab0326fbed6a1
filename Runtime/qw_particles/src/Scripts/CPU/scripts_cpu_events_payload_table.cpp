// The payload table: builds, builds with tangents, hasPayloadElement,
// extracts, then the payload-table methods of "particleEvent", in
// registration order. The rows run bool to bool4, int to int4, float to
// float4, orientation; the bool rows share the int instances of their width,
// but for the one-component bool, whose event numbers stay zero.
#include "ps_scripts_cpu_events_payload.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
// Adjacent string literals join into the script symbol, so `type` must be a quoted literal:
// "float2" gives "buildPayloadElement_int3_float2_float2_int_pCtxS". The type name appears twice,
// for the two values interpolated between. T and K only choose the C++ instance and leave no trace
// in the symbol.
#define QW_PAYLOAD_BUILD(type, T, K)	{ "", "buildPayloadElement_int3_" type "_" type "_int_pCtxS", Bind(&_FnBuildPayloadElement<T, K>) }
// The tangent form repeats the type name four times, for two values and two tangents, so "int"
// gives "buildPayloadElementD_int3_int_int_int_int_int_pCtxS".
#define QW_PAYLOAD_BUILD_D(type, T, K)	{ "", "buildPayloadElementD_int3_" type "_" type "_" type "_" type "_int_pCtxS", Bind(&_FnBuildPayloadElementD<T, K>) }
// The id is a template argument, so each extract row binds an instance of its own. Suffix and id
// are paired by hand in the rows: "B1" with 1 yields "extractPayloadElementB1_int_pCtxS", and
// nothing here checks that the two agree.
#define QW_PAYLOAD_EXTRACT(suffix, id)	{ "", "extractPayloadElement" suffix "_int_pCtxS", Bind(&_FnExtractPayloadElement<id>) }

			// Hands out a view of the table without registering anything. Rows such as "bool2" and
			// "int2" bind the same instance under two symbols, so a change to that instance
			// reaches both script types.
			TMemoryView<const SFunctionEntry>	EventPayloadFunctionEntries()
			{
				// Static storage is required because the returned view only points at these rows;
				// a local array would be gone once the function returns.
				static const SFunctionEntry	kEntries[] =
				{
					QW_PAYLOAD_BUILD("bool", CInt1, PayloadKind_Bool),
					QW_PAYLOAD_BUILD("bool2", CInt2, PayloadKind_Int),
					QW_PAYLOAD_BUILD("bool3", CInt3, PayloadKind_Int),
					QW_PAYLOAD_BUILD("bool4", CInt4, PayloadKind_Int),
					QW_PAYLOAD_BUILD("int", CInt1, PayloadKind_Int),
					QW_PAYLOAD_BUILD("int2", CInt2, PayloadKind_Int),
					QW_PAYLOAD_BUILD("int3", CInt3, PayloadKind_Int),
					QW_PAYLOAD_BUILD("int4", CInt4, PayloadKind_Int),
					QW_PAYLOAD_BUILD("float", CFloat1, PayloadKind_Float),
					QW_PAYLOAD_BUILD("float2", CFloat2, PayloadKind_Float),
					QW_PAYLOAD_BUILD("float3", CFloat3, PayloadKind_Float),
					QW_PAYLOAD_BUILD("float4", CFloat4, PayloadKind_Float),
					QW_PAYLOAD_BUILD("orientation", CFloat4, PayloadKind_Orientation),
					QW_PAYLOAD_BUILD_D("bool", CInt1, PayloadKind_Bool),
					QW_PAYLOAD_BUILD_D("bool2", CInt2, PayloadKind_Int),
					QW_PAYLOAD_BUILD_D("bool3", CInt3, PayloadKind_Int),
					QW_PAYLOAD_BUILD_D("bool4", CInt4, PayloadKind_Int),
					QW_PAYLOAD_BUILD_D("int", CInt1, PayloadKind_Int),
					QW_PAYLOAD_BUILD_D("int2", CInt2, PayloadKind_Int),
					QW_PAYLOAD_BUILD_D("int3", CInt3, PayloadKind_Int),
					QW_PAYLOAD_BUILD_D("int4", CInt4, PayloadKind_Int),
					QW_PAYLOAD_BUILD_D("float", CFloat1, PayloadKind_Float),
					QW_PAYLOAD_BUILD_D("float2", CFloat2, PayloadKind_Float),
					QW_PAYLOAD_BUILD_D("float3", CFloat3, PayloadKind_Float),
					QW_PAYLOAD_BUILD_D("float4", CFloat4, PayloadKind_Float),
					QW_PAYLOAD_BUILD_D("orientation", CFloat4, PayloadKind_Orientation),
					{ "", "hasPayloadElement_int_pCtxN", Bind(&_FnHasPayloadElement) },
					QW_PAYLOAD_EXTRACT("B1", 1),
					QW_PAYLOAD_EXTRACT("B2", 2),
					QW_PAYLOAD_EXTRACT("B3", 3),
					QW_PAYLOAD_EXTRACT("B4", 4),
					QW_PAYLOAD_EXTRACT("I1", 25),
					QW_PAYLOAD_EXTRACT("I2", 26),
					QW_PAYLOAD_EXTRACT("I3", 27),
					QW_PAYLOAD_EXTRACT("I4", 28),
					QW_PAYLOAD_EXTRACT("F1", 31),
					QW_PAYLOAD_EXTRACT("F2", 32),
					QW_PAYLOAD_EXTRACT("F3", 33),
					QW_PAYLOAD_EXTRACT("F4", 34),
					QW_PAYLOAD_EXTRACT("O", 36),
					{ "particleEvent", "initPayload_int_int3_pCtxS", Bind(&_FnInitPayload) },
					{ "particleEvent", "appendPayload_int_int_int_pCtxS", Bind(&_FnAppendPayloadEventMember) },
				};
				// The row count comes from the array type, so rows can be added or removed without
				// updating a number.
				return TMemoryView<const SFunctionEntry>(kEntries);
			}

#undef QW_PAYLOAD_BUILD
#undef QW_PAYLOAD_BUILD_D
#undef QW_PAYLOAD_EXTRACT

			// Runs as the middle step of RegisterEventFunctions, between the sources and the kick.
			bool	RegisterEventPayloadFunctions()
			{
				return RegisterFunctionTable(EventPayloadFunctionEntries());
			}
		}
	}
}
