/*
 * Declares the callable surface for newer OpenGL functions from one macro table, so that a
 * pointer's type and name are written down once. Expanding the table with a small helper macro
 * turns each row into an extern variable, and the table macro stays defined afterwards so that
 * other code can expand the same rows for its own purpose. The templates above the table derive,
 * from a pointer type alone, a function with a matching signature that can be called in place of a
 * driver function. Callers therefore need no null test before a call, but they do have to cope
 * with a zero result and with output arguments that were not written.
 */
#pragma once

// The OpenGL entry points beyond version 1.1, one process-wide pointer per
// entry point, named like it and looked up by name at start-up
// (ExtensionLoaderGL). They live in namespace gl: the driver's dispatcher
// exports the same names as C symbols, and a global of that name would
// interpose on them. Until its lookup succeeds a pointer holds a stand-in of
// its own type that calls glFakeProc and returns zero.

#include <GL/gl.h>
#include <GL/glext.h>

#include <type_traits>

namespace gl {

// glGetPointerv is OpenGL 1.1, so glext.h has no type for it.
using GetPointervProc = void(APIENTRYP)(GLenum pname, void** params);

// Writes the call stack to standard error, logs that a missing entry point
// was called, and returns.
void glFakeProc();

// The general template is declared and left without a body on purpose: only the specialization
// below can be instantiated. A type that is not a pointer to an ordinary function, for example an
// object pointer or a pointer to a C variadic function, stops the build as an incomplete type when
// stand_in is formed for it, instead of yielding a function with the wrong signature.
template <typename F>
struct StandIn;
// Pattern matching takes the pointer type apart into its result R and its parameter list A, so a
// new signature needs no handwritten function. For PFNGLISBUFFERARBPROC, which takes a GLuint and
// returns a GLboolean, R is GLboolean and A is the single type GLuint. The pattern names no
// calling convention, so it fits a GL pointer type only where APIENTRY adds none that the compiler
// treats as part of the type.
template <typename R, typename... A>
struct StandIn<R (*)(A...)> {
  // It has to be static: the address of a static member is an ordinary function pointer and
  // converts to F, while a non-static member would give a pointer to member. The parameters are
  // unnamed because they are ignored, so memory that a caller passes for results keeps its old
  // content; after glGenBuffersARB has run through here, the array of names is as it was before.
  // Types with the same signature share one instance, as glGenBuffersARB and glGenQueriesARB do,
  // both taking a GLsizei and a GLuint pointer. The address therefore does not tell which entry
  // point was called, and glFakeProc is given no name either.
  static R call(A...) {
    glFakeProc();
    // The test is made at compile time, so for a void entry point the return statement is dropped
    // and the function simply ends after glFakeProc. Otherwise R{} is the zero of the result type:
    // a null pointer from glMapBufferARB, GL_FALSE from glUnmapBufferARB, and 0 from
    // glCheckFramebufferStatusEXT, which differs from GL_FRAMEBUFFER_COMPLETE and so reads as not
    // complete. The zero is not an error mark for every function: glGetUniformLocationARB reports
    // an unknown name with -1, so a 0 from here looks like an ordinary location.
    if constexpr (!std::is_void_v<R>) return R{};
  }
};
// The stand-in of pointer type F.
template <typename F>
inline constexpr F stand_in = &StandIn<F>::call;

// X(type, name) for every pointer, in the order of the group loaders.
#define ORV_GL_ENTRY_POINTS(X)                                                                 \
  X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB)                                             \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB)                                 \
  X(PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, glCompressedTexImage3DARB)                               \
  X(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB)                               \
  X(PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, glCompressedTexImage1DARB)                               \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC, glCompressedTexSubImage3DARB)                         \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, glCompressedTexSubImage2DARB)                         \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC, glCompressedTexSubImage1DARB)                         \
  X(PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImageARB)                             \
  X(PFNGLBINDBUFFERARBPROC, glBindBufferARB)                                                   \
  X(PFNGLGENBUFFERSARBPROC, glGenBuffersARB)                                                   \
  X(PFNGLBUFFERDATAARBPROC, glBufferDataARB)                                                   \
  X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB)                                             \
  X(PFNGLISBUFFERARBPROC, glIsBufferARB)                                                       \
  X(PFNGLBUFFERSUBDATAARBPROC, glBufferSubDataARB)                                             \
  X(PFNGLGETBUFFERSUBDATAARBPROC, glGetBufferSubDataARB)                                       \
  X(PFNGLMAPBUFFERARBPROC, glMapBufferARB)                                                     \
  X(PFNGLUNMAPBUFFERARBPROC, glUnmapBufferARB)                                                 \
  X(PFNGLGETBUFFERPARAMETERIVARBPROC, glGetBufferParameterivARB)                               \
  X(PFNGLGETBUFFERPOINTERVARBPROC, glGetBufferPointervARB)                                     \
  X(PFNGLSAMPLECOVERAGEARBPROC, glSampleCoverageARB)                                           \
  X(PFNGLTEXIMAGE3DPROC, glTexImage3D)                                                         \
  X(PFNGLTEXSUBIMAGE3DPROC, glTexSubImage3D)                                                   \
  X(PFNGLTEXIMAGE2DMULTISAMPLEPROC, glTexImage2DMultisample)                                   \
  X(PFNGLTEXIMAGE3DMULTISAMPLEPROC, glTexImage3DMultisample)                                   \
  X(PFNGLGETMULTISAMPLEFVPROC, glGetMultisamplefv)                                             \
  X(PFNGLSAMPLEMASKIPROC, glSampleMaski)                                                       \
  X(PFNGLDRAWBUFFERSARBPROC, glDrawBuffersARB)                                                 \
  X(PFNGLMATRIXPUSHEXTPROC, glMatrixPushEXT)                                                   \
  X(PFNGLMATRIXPOPEXTPROC, glMatrixPopEXT)                                                     \
  X(PFNGLMATRIXLOADFEXTPROC, glMatrixLoadfEXT)                                                 \
  X(PFNGLMATRIXLOADDEXTPROC, glMatrixLoaddEXT)                                                 \
  X(PFNGLMATRIXMULTFEXTPROC, glMatrixMultfEXT)                                                 \
  X(PFNGLMATRIXMULTDEXTPROC, glMatrixMultdEXT)                                                 \
  X(PFNGLMATRIXLOADIDENTITYEXTPROC, glMatrixLoadIdentityEXT)                                   \
  X(PFNGLMATRIXSCALEFEXTPROC, glMatrixScalefEXT)                                               \
  X(PFNGLMATRIXSCALEDEXTPROC, glMatrixScaledEXT)                                               \
  X(PFNGLMATRIXTRANSLATEFEXTPROC, glMatrixTranslatefEXT)                                       \
  X(PFNGLMATRIXTRANSLATEDEXTPROC, glMatrixTranslatedEXT)                                       \
  X(PFNGLNAMEDBUFFERDATAEXTPROC, glNamedBufferDataEXT)                                         \
  X(PFNGLNAMEDBUFFERSUBDATAEXTPROC, glNamedBufferSubDataEXT)                                   \
  X(PFNGLMAPNAMEDBUFFEREXTPROC, glMapNamedBufferEXT)                                           \
  X(PFNGLUNMAPNAMEDBUFFEREXTPROC, glUnmapNamedBufferEXT)                                       \
  X(PFNGLGETNAMEDBUFFERPARAMETERIVEXTPROC, glGetNamedBufferParameterivEXT)                     \
  X(PFNGLGETNAMEDBUFFERPOINTERVEXTPROC, glGetNamedBufferPointervEXT)                           \
  X(PFNGLGETNAMEDBUFFERSUBDATAEXTPROC, glGetNamedBufferSubDataEXT)                             \
  X(PFNGLMAPNAMEDBUFFERRANGEEXTPROC, glMapNamedBufferRangeEXT)                                 \
  X(PFNGLFLUSHMAPPEDNAMEDBUFFERRANGEEXTPROC, glFlushMappedNamedBufferRangeEXT)                 \
  X(PFNGLENABLEINDEXEDEXTPROC, glEnableIndexedEXT)                                             \
  X(PFNGLDISABLEINDEXEDEXTPROC, glDisableIndexedEXT)                                           \
  X(PFNGLISENABLEDINDEXEDEXTPROC, glIsEnabledIndexedEXT)                                       \
  X(PFNGLGETINTEGERINDEXEDVEXTPROC, glGetIntegerIndexedvEXT)                                   \
  X(PFNGLGETBOOLEANINDEXEDVEXTPROC, glGetBooleanIndexedvEXT)                                   \
  X(PFNGLBINDMULTITEXTUREEXTPROC, glBindMultiTextureEXT)                                       \
  X(PFNGLMULTITEXCOORDPOINTEREXTPROC, glMultiTexCoordPointerEXT)                               \
  X(PFNGLDEBUGMESSAGECONTROLARBPROC, glDebugMessageControlARB)                                 \
  X(PFNGLDEBUGMESSAGEINSERTARBPROC, glDebugMessageInsertARB)                                   \
  X(PFNGLDEBUGMESSAGECALLBACKARBPROC, glDebugMessageCallbackARB)                               \
  X(PFNGLGETDEBUGMESSAGELOGARBPROC, glGetDebugMessageLogARB)                                   \
  X(GetPointervProc, glGetPointerv)                                                            \
  X(PFNGLFRAMEBUFFERTEXTURELAYEREXTPROC, glFramebufferTextureLayerEXT)                         \
  X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                                                 \
  X(PFNGLFLUSHMAPPEDBUFFERRANGEPROC, glFlushMappedBufferRange)                                 \
  X(PFNGLSECONDARYCOLOR3BEXTPROC, glSecondaryColor3bEXT)                                       \
  X(PFNGLSECONDARYCOLOR3BVEXTPROC, glSecondaryColor3bvEXT)                                     \
  X(PFNGLSECONDARYCOLOR3DEXTPROC, glSecondaryColor3dEXT)                                       \
  X(PFNGLSECONDARYCOLOR3DVEXTPROC, glSecondaryColor3dvEXT)                                     \
  X(PFNGLSECONDARYCOLOR3FEXTPROC, glSecondaryColor3fEXT)                                       \
  X(PFNGLSECONDARYCOLOR3FVEXTPROC, glSecondaryColor3fvEXT)                                     \
  X(PFNGLSECONDARYCOLOR3IEXTPROC, glSecondaryColor3iEXT)                                       \
  X(PFNGLSECONDARYCOLOR3IVEXTPROC, glSecondaryColor3ivEXT)                                     \
  X(PFNGLSECONDARYCOLOR3SEXTPROC, glSecondaryColor3sEXT)                                       \
  X(PFNGLSECONDARYCOLOR3SVEXTPROC, glSecondaryColor3svEXT)                                     \
  X(PFNGLSECONDARYCOLOR3UBEXTPROC, glSecondaryColor3ubEXT)                                     \
  X(PFNGLSECONDARYCOLOR3UBVEXTPROC, glSecondaryColor3ubvEXT)                                   \
  X(PFNGLSECONDARYCOLOR3UIEXTPROC, glSecondaryColor3uiEXT)                                     \
  X(PFNGLSECONDARYCOLOR3UIVEXTPROC, glSecondaryColor3uivEXT)                                   \
  X(PFNGLSECONDARYCOLOR3USEXTPROC, glSecondaryColor3usEXT)                                     \
  X(PFNGLSECONDARYCOLOR3USVEXTPROC, glSecondaryColor3usvEXT)                                   \
  X(PFNGLSECONDARYCOLORPOINTEREXTPROC, glSecondaryColorPointerEXT)                             \
  X(PFNGLBLENDFUNCSEPARATEEXTPROC, glBlendFuncSeparateEXT)                                     \
  X(PFNGLDRAWRANGEELEMENTSEXTPROC, glDrawRangeElementsEXT)                                     \
  X(PFNGLGETQUERYOBJECTI64VEXTPROC, glGetQueryObjecti64vEXT)                                   \
  X(PFNGLGETQUERYOBJECTUI64VEXTPROC, glGetQueryObjectui64vEXT)                                 \
  X(PFNGLCOMBINERPARAMETERFVNVPROC, glCombinerParameterfvNV)                                   \
  X(PFNGLCOMBINERPARAMETERIVNVPROC, glCombinerParameterivNV)                                   \
  X(PFNGLCOMBINERPARAMETERFNVPROC, glCombinerParameterfNV)                                     \
  X(PFNGLCOMBINERPARAMETERINVPROC, glCombinerParameteriNV)                                     \
  X(PFNGLCOMBINERINPUTNVPROC, glCombinerInputNV)                                               \
  X(PFNGLCOMBINEROUTPUTNVPROC, glCombinerOutputNV)                                             \
  X(PFNGLFINALCOMBINERINPUTNVPROC, glFinalCombinerInputNV)                                     \
  X(PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC, glGetCombinerInputParameterfvNV)                   \
  X(PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC, glGetCombinerInputParameterivNV)                   \
  X(PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC, glGetCombinerOutputParameterfvNV)                 \
  X(PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC, glGetCombinerOutputParameterivNV)                 \
  X(PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC, glGetFinalCombinerInputParameterfvNV)         \
  X(PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC, glGetFinalCombinerInputParameterivNV)         \
  X(PFNGLCOMBINERSTAGEPARAMETERFVNVPROC, glCombinerStageParameterfvNV)                         \
  X(PFNGLGETCOMBINERSTAGEPARAMETERFVNVPROC, glGetCombinerStageParameterfvNV)                   \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                               \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                         \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                               \
  X(PFNGLISVERTEXARRAYPROC, glIsVertexArray)                                                   \
  X(PFNGLGENQUERIESARBPROC, glGenQueriesARB)                                                   \
  X(PFNGLDELETEQUERIESARBPROC, glDeleteQueriesARB)                                             \
  X(PFNGLISQUERYARBPROC, glIsQueryARB)                                                         \
  X(PFNGLBEGINQUERYARBPROC, glBeginQueryARB)                                                   \
  X(PFNGLENDQUERYARBPROC, glEndQueryARB)                                                       \
  X(PFNGLGETQUERYIVARBPROC, glGetQueryivARB)                                                   \
  X(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectivARB)                                       \
  X(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuivARB)                                     \
  X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB)                                   \
  X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB)                                         \
  X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB)                                     \
  X(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB)                                           \
  X(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB)                                         \
  X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB)                                           \
  X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB)                                         \
  X(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB)                                           \
  X(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB)                                         \
  X(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB)                                           \
  X(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB)                                         \
  X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB)                                           \
  X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB)                                         \
  X(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB)                                           \
  X(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB)                                         \
  X(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB)                                           \
  X(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB)                                         \
  X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB)                                           \
  X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB)                                         \
  X(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB)                                           \
  X(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB)                                         \
  X(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB)                                       \
  X(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB)                                       \
  X(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB)                                       \
  X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB)                                       \
  X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB)                                     \
  X(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB)                                     \
  X(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB)                                     \
  X(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB)                                         \
  X(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB)                                           \
  X(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB)                                         \
  X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB)                                           \
  X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB)                                         \
  X(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB)                                         \
  X(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB)                                           \
  X(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB)                                         \
  X(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB)                                       \
  X(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB)                                       \
  X(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB)                                       \
  X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB)                                 \
  X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB)                         \
  X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)                       \
  X(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB)                                             \
  X(PFNGLBINDPROGRAMARBPROC, glBindProgramARB)                                                 \
  X(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB)                                           \
  X(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB)                                                 \
  X(PFNGLPROGRAMENVPARAMETER4DARBPROC, glProgramEnvParameter4dARB)                             \
  X(PFNGLPROGRAMENVPARAMETER4DVARBPROC, glProgramEnvParameter4dvARB)                           \
  X(PFNGLPROGRAMENVPARAMETER4FARBPROC, glProgramEnvParameter4fARB)                             \
  X(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB)                           \
  X(PFNGLPROGRAMLOCALPARAMETER4DARBPROC, glProgramLocalParameter4dARB)                         \
  X(PFNGLPROGRAMLOCALPARAMETER4DVARBPROC, glProgramLocalParameter4dvARB)                       \
  X(PFNGLPROGRAMLOCALPARAMETER4FARBPROC, glProgramLocalParameter4fARB)                         \
  X(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB)                       \
  X(PFNGLGETPROGRAMENVPARAMETERDVARBPROC, glGetProgramEnvParameterdvARB)                       \
  X(PFNGLGETPROGRAMENVPARAMETERFVARBPROC, glGetProgramEnvParameterfvARB)                       \
  X(PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC, glGetProgramLocalParameterdvARB)                   \
  X(PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC, glGetProgramLocalParameterfvARB)                   \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                     \
  X(PFNGLGETPROGRAMSTRINGARBPROC, glGetProgramStringARB)                                       \
  X(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB)                                     \
  X(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB)                                     \
  X(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB)                                     \
  X(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB)                         \
  X(PFNGLISPROGRAMARBPROC, glIsProgramARB)                                                     \
  X(PFNGLTESSELLATIONFACTORAMDPROC, glTessellationFactorAMD)                                   \
  X(PFNGLTESSELLATIONMODEAMDPROC, glTessellationModeAMD)                                       \
  X(PFNGLUNIFORMBUFFEREXTPROC, glUniformBufferEXT)                                             \
  X(PFNGLGETUNIFORMBUFFERSIZEEXTPROC, glGetUniformBufferSizeEXT)                               \
  X(PFNGLGETUNIFORMOFFSETEXTPROC, glGetUniformOffsetEXT)                                       \
  X(PFNGLDRAWARRAYSINSTANCEDARBPROC, glDrawArraysInstancedARB)                                 \
  X(PFNGLDRAWELEMENTSINSTANCEDARBPROC, glDrawElementsInstancedARB)                             \
  X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)                                               \
  X(PFNGLGETHANDLEARBPROC, glGetHandleARB)                                                     \
  X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB)                                               \
  X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)                                   \
  X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)                                               \
  X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB)                                             \
  X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB)                                 \
  X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)                                               \
  X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                                                 \
  X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)                                       \
  X(PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB)                                         \
  X(PFNGLUNIFORM1FARBPROC, glUniform1fARB)                                                     \
  X(PFNGLUNIFORM2FARBPROC, glUniform2fARB)                                                     \
  X(PFNGLUNIFORM3FARBPROC, glUniform3fARB)                                                     \
  X(PFNGLUNIFORM4FARBPROC, glUniform4fARB)                                                     \
  X(PFNGLUNIFORM1IARBPROC, glUniform1iARB)                                                     \
  X(PFNGLUNIFORM2IARBPROC, glUniform2iARB)                                                     \
  X(PFNGLUNIFORM3IARBPROC, glUniform3iARB)                                                     \
  X(PFNGLUNIFORM4IARBPROC, glUniform4iARB)                                                     \
  X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB)                                                   \
  X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB)                                                   \
  X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB)                                                   \
  X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB)                                                   \
  X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB)                                                   \
  X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB)                                                   \
  X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB)                                                   \
  X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB)                                                   \
  X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB)                                       \
  X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB)                                       \
  X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB)                                       \
  X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB)                               \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB)                               \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                                                   \
  X(PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB)                                   \
  X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)                                   \
  X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB)                                       \
  X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB)                                               \
  X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB)                                               \
  X(PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB)                                         \
  X(PFNGLGETPROGRAMBINARYPROC, glGetProgramBinary)                                             \
  X(PFNGLPROGRAMBINARYPROC, glProgramBinary)                                                   \
  X(PFNGLPROGRAMPARAMETERIPROC, glProgramParameteri)                                           \
  X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT)                                           \
  X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT)                                       \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT)                                 \
  X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT)                                       \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)                                 \
  X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT)                   \
  X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT)                                             \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                                         \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)                                   \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                                         \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)                           \
  X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT)                               \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)                               \
  X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT)                               \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT)                         \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
  X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)                                           \
  X(PFNGLBLITFRAMEBUFFEREXTPROC, glBlitFramebufferEXT)                                         \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC, glRenderbufferStorageMultisampleEXT)

// Turns one row into a declaration; the first row becomes extern PFNGLACTIVETEXTUREARBPROC
// glActiveTextureARB. The extern matters because a header is compiled into many source files:
// without it each of them would define the variable and the link would fail on duplicates. Each
// pointer that is used thus needs exactly one definition in a single source file. The type
// argument must be a single type name that can stand in front of the variable, which a function
// pointer type spelled out in full cannot do; this is why glGetPointerv goes through the alias
// GetPointervProc.
#define ORV_GL_DECLARE_ENTRY_POINT(type, name) extern type name;
// The expansion happens inside the namespace, so the variables are gl::glBindBufferARB and so on,
// and code outside has to qualify the name or bring it in. Where the system GL headers also
// declare a function of that name, an unqualified call from outside reaches the C function and
// passes the pointer by. The pointers are plain mutable variables, which lets them be assigned
// after start, and a call goes to whatever the variable holds at that moment; a copy taken earlier
// does not follow a later assignment. The type in a row must match the real signature of the
// function, because calls through the pointer are compiled from that type alone. The helper macro
// is undefined straight after use to keep it out of the files that include this header.
ORV_GL_ENTRY_POINTS(ORV_GL_DECLARE_ENTRY_POINT)
#undef ORV_GL_DECLARE_ENTRY_POINT

// Puts every pointer back to its stand-in. Tests only: nothing resets the
// pointers while the program runs.
void reset_entry_points();

}  // namespace gl
