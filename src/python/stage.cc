// placeholder so the stage library links before its sources land
namespace ormsight {}
